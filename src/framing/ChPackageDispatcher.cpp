/*
 * Cuts a received byte stream into frames and builds frames for sending: each frame holds a 16-bit
 * marker, a length field of two or four bytes by the length mode, the payload, and a CRC-32 over
 * everything before it when the CRC is on. RecvData joins the bytes held from earlier calls with
 * the new block, and a FrameCutter walks the result, asking CutPack whether each position starts a
 * whole frame, must wait for more bytes, or is refused. Whole frames go one by one to the pack
 * callback. A tail that waits is kept in m_RecvBuf for the next call. A refusal ends the block,
 * keeps nothing, and fires the error and fatal callbacks. The held bytes carry over between calls,
 * so blocks must be passed in stream order.
 */
#include "framing/ChPackageDispatcher.h"

#include <zlib.h>

#include "framing/FrameFormat.h"
#include "framing/FrameWriter.h"
#include "support/CommFunc.h"
#include "support/LogBinding.h"
#include "support/TextFormat.h"

namespace {

using namespace maplink::frame;

// "需要等待的封包:0x%x,%d": a frame waits for more bytes (its first byte, the bytes held).
constexpr const char* kWaitingFormat = "\xd0\xe8\xd2\xaa\xb5\xc8\xb4\xfd\xb5\xc4\xb7\xe2\xb0\xfc:0x%x,%d";
// "封包错误:0x%x": the marker read, or a length field too short for the CRC.
constexpr const char* kBadPackFormat = "\xb7\xe2\xb0\xfc\xb4\xed\xce\xf3:0x%x";
// "封包过长: %d" with the frame length; printed in 64 bits, since a 4-byte
// length field plus the head can exceed the 32-bit range.
constexpr const char* kTooLongFormat = "\xb7\xe2\xb0\xfc\xb9\xfd\xb3\xa4: %lld";

}  // namespace

ChPackageDispatcher::~ChPackageDispatcher() = default;

// A null function switches the callback off; the context is handed back as the callback's first
// argument. The same holds for the setters below.
void ChPackageDispatcher::SetRecvFilter(maplink::RecvFilterFunc filter, void* context) {
  m_OnFilter = {filter, context};
}

void ChPackageDispatcher::SetPackCallback(maplink::PackCallbackFunc callback, void* context) {
  m_OnPack = {callback, context};
}

void ChPackageDispatcher::SetErrorCallback(maplink::ErrorCallbackFunc callback, void* context) {
  m_OnError = {callback, context};
}

void ChPackageDispatcher::SetFatalCallback(maplink::FatalCallbackFunc callback, void* context) {
  m_OnFatal = {callback, context};
}

// Without a pack callback, frames are still cut and CRC-checked, so refusals and CRC errors are
// still reported. A PackCrcError from CheckCrc leaves this method after the held bytes were moved
// out, so m_RecvBuf is then empty.
void ChPackageDispatcher::RecvData(const std::string& block) {
  // The held bytes are taken out first: a block the filter refuses drops them.
  FrameCutter cutter(*this, block);
  if (m_OnFilter.function != nullptr && !m_OnFilter.function(m_OnFilter.context, block)) return;
  // The loop ends at the end of the data, at a hold (the tail is saved) or at a refusal (the rest
  // is dropped).
  for (Cut cut = cutter.Next(); cut.kind == Cut::Kind::Payload; cut = cutter.Next()) {
    if (m_OnPack.function == nullptr) continue;
    m_Payload.assign(cut.payload);
    m_OnPack.function(m_OnPack.context, m_Payload);
  }
}

// An empty result tells FrameCutter to cut the block itself, because nothing was held.
std::string ChPackageDispatcher::JoinHeld(const std::string& block) {
  // Moving the held bytes out keeps their capacity, so a long frame that
  // arrives over many blocks is appended to rather than copied anew on
  // every call; m_RecvBuf stays empty while they are cut.
  std::string joined;
  if (!m_RecvBuf.empty()) {
    joined = std::move(m_RecvBuf);
    m_RecvBuf.clear();
    joined += block;
  }
  return joined;
}

// Position 0 with joined bytes means no frame completed in this call, so the whole buffer moves
// back with its capacity. Otherwise only the tail from position is copied: after two frames of 20
// bytes in 45 bytes, the last 5 are held.
void ChPackageDispatcher::Hold(std::string&& joined, const std::string& data, size_t position) {
  if (position == 0 && !joined.empty()) {
    m_RecvBuf = std::move(joined);
  } else {
    m_RecvBuf.assign(data, position);
  }
}

ChPackageDispatcher::FrameCutter::FrameCutter(ChPackageDispatcher& dispatcher, const std::string& block)
    : m_Dispatcher(dispatcher), m_Joined(dispatcher.JoinHeld(block)), m_Data(m_Joined.empty() ? block : m_Joined) {}

// A Refused cut carries the cause recorded by Refuse and the count of bytes left unread.
ChPackageDispatcher::Cut ChPackageDispatcher::FrameCutter::Next() {
  if (m_Finished || m_Position >= m_Data.size()) {
    m_Finished = true;
    return {};
  }
  const int64_t cut = m_Dispatcher.CutPack(m_Data.data() + m_Position, m_Data.size() - m_Position);
  if (cut == kRefused) {
    m_Finished = true;
    return {Cut::Kind::Refused, {}, m_Dispatcher.m_LastRefusal, m_Data.size() - m_Position};
  }
  if (cut == kHold) {
    m_Finished = true;
    m_Dispatcher.Hold(std::move(m_Joined), m_Data, m_Position);
    return {};
  }
  const std::string_view payload = m_Dispatcher.PayloadOf(m_Data.data() + m_Position, cut);
  m_Position += static_cast<size_t>(cut);
  return {Cut::Kind::Payload, payload};
}

// Returns the frame length, kHold when more bytes are needed, or kRefused.
int64_t ChPackageDispatcher::CutPack(const char* bytes, size_t count) {
  const int32_t packHeadLen = GetPackHeadLen();
  if (count < static_cast<size_t>(packHeadLen)) {
    NotifyWaiting(bytes, count);
    return kHold;
  }
  int32_t offset = 0;
  const uint16_t flag = maplink::ReadWord(bytes, offset);
  if (flag != PackFlag) {
    Refuse(Refusal::BadMarker, maplink::FormatText(kBadPackFormat, static_cast<unsigned>(flag)));
    return kRefused;
  }
  // The length field counts the payload plus the CRC, never the head.
  const uint32_t lenField = m_LenMode != 0 ? maplink::ReadDWord(bytes, offset) : maplink::ReadWord(bytes, offset);
  // A length below the CRC's size would leave a negative payload length in PayloadOf.
  if (m_UseCrc && lenField < static_cast<uint32_t>(kCrcLen)) {
    Refuse(Refusal::OverLongLength, maplink::FormatText(kBadPackFormat, static_cast<unsigned>(lenField)));
    return kRefused;
  }
  // 64-bit, so a 4-byte length field near its maximum plus the head cannot wrap.
  const int64_t frameLen = static_cast<int64_t>(lenField) + packHeadLen;
  if (frameLen > MaxPackLen) {
    Refuse(Refusal::OverLongLength, maplink::FormatText(kTooLongFormat, static_cast<long long>(frameLen)));
    return kRefused;
  }
  // The frame is sound but incomplete: a frame of 100 bytes with 60 bytes at hand is held whole
  // until the rest arrives.
  if (static_cast<uint64_t>(frameLen) > count) {
    NotifyWaiting(bytes, count);
    return kHold;
  }
  if (m_UseCrc) CheckCrc(bytes, static_cast<size_t>(frameLen));
  return frameLen;
}

// The payload is the frame minus the head and the CRC; CutPack's CRC-size check keeps this from
// going below zero.
std::string_view ChPackageDispatcher::PayloadOf(const char* frame, int64_t frameLen) const {
  const int32_t packHeadLen = GetPackHeadLen();
  const size_t payloadLen = static_cast<size_t>(frameLen) - static_cast<size_t>(packHeadLen + GetCrcLen());
  return {frame + packHeadLen, payloadLen};
}

// The CRC covers the head and the payload, the same span that PackData computes it over.
void ChPackageDispatcher::CheckCrc(const char* frame, size_t frameLen) const {
  const size_t covered = frameLen - static_cast<size_t>(kCrcLen);
  const uint32_t computed = CalcCRC(frame, covered);
  int32_t offset = static_cast<int32_t>(covered);
  const uint32_t stored = maplink::ReadDWord(frame, offset);
  if (computed == stored) return;
  maplink::GetLogger()->LogError("Pack CRC Error! curCRC = %d, packCRC = %d, pack = %s",
                                 static_cast<int32_t>(computed), static_cast<int32_t>(stored),
                                 maplink::HexString(frame, static_cast<int32_t>(frameLen)).c_str());
  throw maplink::PackCrcError();
}

void ChPackageDispatcher::NotifyWaiting(const char* bytes, size_t count) {
  if (m_OnError.function == nullptr) return;
  // The first byte is widened as a signed 8-bit value: a held FF shows as ffffffff.
  const auto first = static_cast<unsigned>(static_cast<int>(static_cast<signed char>(bytes[0])));
  Notify(maplink::FormatText(kWaitingFormat, first, static_cast<int>(count)));
}

// The cause is stored before the callbacks run, so FrameCutter can put it into the Refused cut.
void ChPackageDispatcher::Refuse(Refusal why, const std::string& message) {
  m_LastRefusal = why;
  Notify(message);
  if (m_OnFatal.function != nullptr) m_OnFatal.function(m_OnFatal.context);
}

void ChPackageDispatcher::Notify(const std::string& message) {
  if (m_OnError.function != nullptr) m_OnError.function(m_OnError.context, message);
}

// Returns the length of the frame written into out, or 0 after a critical log line, with out left
// unwritten.
int32_t ChPackageDispatcher::PackData(const void* data, uint32_t len, void* out, int32_t maxBuff) {
  const int32_t packHeadLen = GetPackHeadLen();
  const int64_t totalPackLen = static_cast<int64_t>(len) + GetCrcLen();
  if (out == nullptr || (data == nullptr && len > 0)) {
    maplink::GetLogger()->LogCritical("ChPackageDispatcher::PackData null buffer, len(%u)", len);
    return 0;
  }
  // In length mode 0 the length field is two bytes, so the payload plus the CRC must fit
  // kShortLenFieldMax.
  if (m_LenMode == 0 && totalPackLen > kShortLenFieldMax) {
    maplink::GetLogger()->LogCritical("ChPackageDispatcher::PackData totalPackLen(%lld) > %u in length mode 0",
                                      static_cast<long long>(totalPackLen), kShortLenFieldMax);
    return 0;
  }
  if (packHeadLen + totalPackLen > maxBuff) {
    maplink::GetLogger()->LogCritical("ChPackageDispatcher::PackData packHeadLen(%d) + totalPackLen(%lld) > maxBuff(%d)",
                                      packHeadLen, static_cast<long long>(totalPackLen), maxBuff);
    return 0;
  }
  // WriteHead returns the offset just past the head, where the payload begins.
  int32_t offset = maplink::frame::WriteHead(out, static_cast<uint32_t>(totalPackLen), m_LenMode != 0);
  maplink::WriteBuf(out, offset, data, static_cast<int32_t>(len));
  if (m_UseCrc) maplink::WriteDWord(out, offset, CalcCRC(out, static_cast<size_t>(offset)));
  return offset;
}

void ChPackageDispatcher::ClearBuffer() { m_RecvBuf.clear(); }

int32_t ChPackageDispatcher::GetPackHeadLen() const { return m_LenMode != 0 ? kLongPackHeadLen : kShortPackHeadLen; }

void ChPackageDispatcher::SetLenMode(int32_t lenMode) { m_LenMode = lenMode; }

int32_t ChPackageDispatcher::GetCrcLen() const { return m_UseCrc ? kCrcLen : 0; }

void ChPackageDispatcher::SetUseCrc(bool useCrc) { m_UseCrc = useCrc; }

bool ChPackageDispatcher::GetUseCrc() const { return m_UseCrc; }

// zlib's CRC-32 seeded with 0, so each frame's CRC depends only on its own bytes.
uint32_t ChPackageDispatcher::CalcCRC(const void* bytes, size_t count) {
  return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef*>(bytes), count));
}
