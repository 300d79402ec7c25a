/*
 * Builds the wire bytes of pooled packets and resets them for reuse. Reset empties a packet but
 * leaves its head, which Alloc clears. BuildSendFrame packs the head and body through the packet's
 * own dispatcher into a new string. LinkFrameLength and WriteLinkFrame write the link's framing
 * straight into a caller's buffer, which LinkFrameLength must size first.
 */
#include "maplink/MMORPGPacket.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

#include "framing/FrameFormat.h"
#include "framing/FrameWriter.h"
#include "maplink/IPackageDispatcher.h"
#include "packet/MMORPGPacketPool.h"
#include "packet/PackHead.h"
#include "packet/PacketCounters.h"
#include "packet/SendFrame.h"
#include "support/CommFunc.h"
#include "support/LogBinding.h"

namespace MMORPG {

namespace {

// A body larger than this gives its memory back on Reset, so a pooled packet
// that once carried a large body does not keep that memory while it waits.
constexpr size_t kKeptBodyCapacity = 64 * 1024;

bool IsValidServerType(uint8_t serverType) { return serverType > stMin && serverType < stMax; }

// Only logs: a frame with an out-of-range server type is still built. Both bounds are exclusive,
// so stMin and stMax count as invalid.
void WarnServerTypes(const tagPackHead& head) {
  if (!IsValidServerType(head.DestServerType)) {
    maplink::GetLogger()->LogWarn(
        "MMORPGPacket::GetSendData  m_PackHead.DestServerType <= stMin || m_PackHead.DestServerType >= stMax  , "
        "packType=%d",
        head.packType);
  }
  if (!IsValidServerType(head.SrcServerType)) {
    maplink::GetLogger()->LogWarn(
        "MMORPGPacket::GetSendData  m_PackHead.SrcServerType <= stMin || m_PackHead.SrcServerType >= stMax  , "
        "packType=%d",
        head.packType);
  }
}

}  // namespace

// Throwing bad_alloc lets the pool's growth stop and keep the packets already made, since
// AAutoQueue catches that exception.
MMORPGPacket::MMORPGPacket() {
  maplink::ModulePacketCounters().RaisePeak();
  m_Dispatcher = NewPackageDispatcher();
  if (m_Dispatcher == nullptr) throw std::bad_alloc();
  Reset();
}

MMORPGPacket::~MMORPGPacket() { FreePackageDispatcher(m_Dispatcher); }

bool MMORPGPacket::CanFree() { return true; }

// Returning false makes the pool's MayGiveBack refuse these packets, so they are never queued in
// it.
bool MMORPGPacket_Stack::CanFree() { return false; }

MMORPGPacket* MMORPGPacket::Alloc() {
  MMORPGPacket* packet = GetPacketPool()->Alloc();
  // Reset leaves m_PackHead as it was, so without this a reused packet would carry the previous
  // user's head.
  if (packet != nullptr) packet->m_PackHead = tagPackHead{};
  return packet;
}

void MMORPGPacket::Free(MMORPGPacket* packet) { GetPacketPool()->Free(packet); }

void MMORPGPacket::SetHead(const tagPackHead* head) {
  if (head == nullptr) {
    Reset();
    return;
  }
  m_PackHead = *head;
}

// A negative length is logged, the body is left as it is, and the length is returned. A zero
// length empties the body and returns 0. Null data with a positive length is logged, keeps the
// body and returns 0.
int32_t MMORPGPacket::ReadData(const char* data, int32_t length) {
  if (length < 0) {
    maplink::GetLogger()->LogError("MMORPGPacket::ReadData(char *lpData, int Len), Len = %d", length);
    return length;
  }
  if (length == 0) {
    m_Data.clear();
    return 0;
  }
  if (data == nullptr) {
    maplink::GetLogger()->LogError("MMORPGPacket::ReadData(char *lpData, int Len), lpData = NULL, Len = %d", length);
    return 0;
  }
  m_Data.assign(data, static_cast<size_t>(length));
  return length;
}

std::string MMORPGPacket::GetSendData() {
  std::string payload;
  std::string frame;
  maplink::BuildSendFrame(*this, payload, frame);
  return frame;
}

void MMORPGPacket::CopyHead(const MMORPGPacket* source) {
  if (source == nullptr) {
    Reset();
    return;
  }
  m_PackHead = source->m_PackHead;
  m_HeadExtra = source->m_HeadExtra;
}

void MMORPGPacket::Copy(const MMORPGPacket* source) {
  if (source == nullptr) {
    Reset();
    return;
  }
  CopyHead(source);
  m_FlagA = source->m_FlagA;
  m_NoHead = source->m_NoHead;
  m_ValueA = source->m_ValueA;
  m_ValueC = source->m_ValueC;
  m_ValueB = source->m_ValueB;
  if (source != this) m_Data = source->m_Data;
}

void MMORPGPacket::Reset() {
  m_Data.clear();
  // clear keeps capacity, so a body that grew to 100 KiB would hold that memory while pooled.
  // Swapping with an empty string gives it back; a capacity up to 64 KiB is kept.
  if (m_Data.capacity() > kKeptBodyCapacity) std::string().swap(m_Data);
  m_ValueA = 0;
  m_FlagA = 0;
  m_NoHead = false;
  m_ValueC = 0;
  m_HeadExtra = 0;
  // Atomic, as the pool's give-back decides on it: a second give-back of the
  // same packet on another thread may be looking at it now.
  std::atomic_ref<bool>(m_InUse).store(false, std::memory_order_relaxed);
}

}  // namespace MMORPG

namespace maplink {

// Clearing first keeps an earlier pack's leftovers out of this frame. Without m_NoHead the payload
// is the packed head followed by the body.
void BuildSendFrame(MMORPG::MMORPGPacket& packet, std::string& payload, std::string& frame) {
  packet.m_Dispatcher->ClearBuffer();
  const std::string* framed = &packet.m_Data;
  if (!packet.m_NoHead) {
    MMORPG::WarnServerTypes(packet.m_PackHead);
    payload.resize(sizeof(tagPackHead) + packet.m_Data.size());
    int32_t offset = 0;
    WritePackHead(payload.data(), offset, packet.m_PackHead);
    std::copy(packet.m_Data.begin(), packet.m_Data.end(), payload.begin() + offset);
    framed = &payload;
  }
  // A frame beyond the 32-bit buffer size is refused (and logged) by PackData
  // without a buffer being made for it.
  const uint64_t needed = static_cast<uint64_t>(packet.m_Dispatcher->GetPackHeadLen()) + framed->size() +
                          static_cast<uint64_t>(packet.m_Dispatcher->GetCrcLen());
  // The needed size is the dispatcher's head length plus the payload plus its CRC length. Past
  // int32 max the buffer size becomes 0, so PackData refuses instead of working with a truncated
  // size.
  const int32_t maxBuff =
      needed > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? 0 : static_cast<int32_t>(needed);
  frame.resize(static_cast<size_t>(maxBuff));
  const auto payloadLen =
      static_cast<uint32_t>(std::min<uint64_t>(framed->size(), std::numeric_limits<uint32_t>::max()));
  const int32_t written = packet.m_Dispatcher->PackData(framed->data(), payloadLen, frame.data(), maxBuff);
  frame.resize(static_cast<size_t>(written));
}

namespace {

uint64_t PayloadLength(const MMORPG::MMORPGPacket& packet) {
  return (packet.m_NoHead ? 0 : sizeof(tagPackHead)) + packet.m_Data.size();
}

}  // namespace

int32_t LinkFrameLength(const MMORPG::MMORPGPacket& packet) {
  // For example, a 100-byte body with a head needs kLinkHeadLen + sizeof(tagPackHead) + 100 bytes;
  // a length past int32 max gives 0.
  const uint64_t frameLen = frame::kLinkHeadLen + PayloadLength(packet);
  return frameLen > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? 0 : static_cast<int32_t>(frameLen);
}

// out must hold LinkFrameLength(packet) bytes. The length header, then the head unless m_NoHead,
// then the body each start where the one before ended.
void WriteLinkFrame(const MMORPG::MMORPGPacket& packet, char* out) {
  int32_t offset = frame::WriteHead(out, static_cast<uint32_t>(PayloadLength(packet)), true);
  if (!packet.m_NoHead) {
    MMORPG::WarnServerTypes(packet.m_PackHead);
    WritePackHead(out, offset, packet.m_PackHead);
  }
  std::copy(packet.m_Data.begin(), packet.m_Data.end(), out + offset);
}

}  // namespace maplink
