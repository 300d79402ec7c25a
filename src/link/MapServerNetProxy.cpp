/*
 * Turns host calls into operations on the net logic set by SetNetLogic. SendPack and SendData
 * build a pooled packet from a head and a copy of the body through QueueForSending. SendPacket
 * queues a packet the host built, and RecvPacket pops what the receive thread queued. Every path
 * that needs the net logic reads it through NetLogic, which warns and yields null until one is
 * set. Packets queued by SendPack and SendPacket, and packets handed to the host, are counted in
 * the two per-second rate counters. The user queues and waits pass straight through to the net
 * logic, and the pool queries go straight to the pool.
 */
#include "link/MapServerNetProxy.h"

#include "packet/MMORPGPacketPool.h"
#include "support/LogBinding.h"

using MMORPG::MMORPGPacket;

namespace {

constexpr uint32_t kRateInterval = 1000;  // ms: the rates are per second
// The packType that SendData gives every packet it builds.
constexpr uint8_t kSendDataType = 2;

}  // namespace

// Both counters read the same clock over a one-second window, so GetSendRate and GetRecvRate
// measure alike.
MapServerNetProxy::MapServerNetProxy(const maplink::platform::Clock& clock)
    : m_SendCounter(kRateInterval, clock), m_RecvCounter(kRateInterval, clock) {}

MapServerNetProxy::~MapServerNetProxy() = default;

bool MapServerNetProxy::SendPack(uint8_t src, uint8_t dest, int32_t sessionId, uint16_t packOrder,
                                 uint8_t type, const char* data, int32_t len) {
  tagPackHead head{};
  // The cast keeps the bits: a sessionId of -1 becomes 4294967295.
  head.SessionID = static_cast<uint32_t>(sessionId);
  head.PackOrder = packOrder;
  head.packType = type;
  head.DestServerType = dest;
  head.SrcServerType = src;
  // SendPack is counted in the send rate here; SendData passes false and is not counted.
  return QueueForSending(__func__, head, data, len, true);
}

bool MapServerNetProxy::SendData(const char* data, int32_t len) {
  tagPackHead head{};
  head.packType = kSendDataType;
  head.DestServerType = stGameServer;
  head.SrcServerType = stMapServer;
  return QueueForSending(__func__, head, data, len, false);
}

MMORPGPacket* MapServerNetProxy::RecvPacket() {
  MapServerNetLogic* logic = NetLogic(__func__);
  if (logic == nullptr) return nullptr;
  MMORPGPacket* packet = logic->PopRecv();
  // Only a packet actually handed over is counted; an empty queue returns null and counts nothing.
  if (packet != nullptr) m_RecvCounter.AddEvent();
  return packet;
}

int32_t MapServerNetProxy::GetSendRate() { return m_SendCounter.GetRate(); }

int32_t MapServerNetProxy::GetRecvRate() { return m_RecvCounter.GetRate(); }

bool MapServerNetProxy::PopUserQueue1(MMORPGPacket* packet) {
  return Forward(__func__, &MapServerNetLogic::PopUser1, packet);
}

bool MapServerNetProxy::PushUserQueue1(MMORPGPacket* packet) {
  return Forward(__func__, &MapServerNetLogic::PushUser1, packet);
}

int32_t MapServerNetProxy::CountUserQueue1() { return Forward(__func__, &MapServerNetLogic::CountUser1); }

bool MapServerNetProxy::PopUserQueue2(MMORPGPacket* packet) {
  return Forward(__func__, &MapServerNetLogic::PopUser2, packet);
}

bool MapServerNetProxy::PushUserQueue2(MMORPGPacket* packet) {
  return Forward(__func__, &MapServerNetLogic::PushUser2, packet);
}

int32_t MapServerNetProxy::CountUserQueue2() { return Forward(__func__, &MapServerNetLogic::CountUser2); }

bool MapServerNetProxy::PopUserQueue3(MMORPGPacket* packet) {
  return Forward(__func__, &MapServerNetLogic::PopUser3, packet);
}

bool MapServerNetProxy::PushUserQueue3(MMORPGPacket* packet) {
  return Forward(__func__, &MapServerNetLogic::PushUser3, packet);
}

int32_t MapServerNetProxy::CountUserQueue3() { return Forward(__func__, &MapServerNetLogic::CountUser3); }

// The pool operations go straight to the pool, so they work before SetNetLogic.
MMORPGPacket* MapServerNetProxy::NewPacket() { return MMORPGPacket::Alloc(); }

void MapServerNetProxy::FreePacket(MMORPGPacket* packet) { MMORPGPacket::Free(packet); }

int32_t MapServerNetProxy::GetPacketCount() { return MMORPG::GetCount(); }

int32_t MapServerNetProxy::GetPacketPeakCount() { return MMORPG::GetMaxCount(); }

int32_t MapServerNetProxy::WaitForPackets(int32_t timeoutMs) {
  // Anything below kNoLimit answers -1, so a caller can tell a refused time-out from 0, which
  // means no packets came; -5, for example, logs a throttled warning and returns -1.
  if (timeoutMs < maplink::ArrivalWait::kNoLimit) {
    uint32_t folded = 0;
    if (m_BadTimeoutLog.Admit(folded)) {
      maplink::GetLogger()->LogWarn("MapServerNetProxy::WaitForPackets refused a time-out of %d ms: -1 waits without "
                                    "limit, 0 or more that many milliseconds%s",
                                    timeoutMs, maplink::FoldedSuffix(folded).c_str());
    }
    return -1;
  }
  return Forward(__func__, &MapServerNetLogic::WaitForRecv, timeoutMs);
}

int MapServerNetProxy::GetReceiveEventHandle() {
  MapServerNetLogic* logic = NetLogic(__func__);
  return logic != nullptr ? logic->RecvEventHandle() : maplink::platform::kNoSocket;
}

MapServerNetLogic* MapServerNetProxy::SetNetLogic(MapServerNetLogic* logic) {
  // The release store pairs with the acquire load in NetLogic, so a thread that sees the pointer
  // also sees the pool made just before and everything written to logic before this call.
  MMORPG::GetPacketPool();
  m_pNetLogic.store(logic, std::memory_order_release);
  return logic;
}

bool MapServerNetProxy::SendPacket(MMORPGPacket* packet) {
  MapServerNetLogic* logic = NetLogic(__func__);
  if (logic == nullptr) return false;
  if (logic->PushSend(packet)) {
    m_SendCounter.AddEvent();
    return true;
  }
  // Refused: the packet was handed over all the same, so it goes back here.
  if (packet != nullptr) MMORPGPacket::Free(packet);
  return false;
}

MapServerNetLogic* MapServerNetProxy::NetLogic(const char* operation) const {
  MapServerNetLogic* logic = m_pNetLogic.load(std::memory_order_acquire);
  if (logic == nullptr) {
    // Not throttled: every call before SetNetLogic logs one line.
    maplink::GetLogger()->LogWarn("MapServerNetProxy::%s  m_pNetLogic == NULL", operation);
  }
  return logic;
}

bool MapServerNetProxy::QueueForSending(const char* operation, const tagPackHead& head, const char* data,
                                        int32_t len, bool countIt) {
  MapServerNetLogic* logic = NetLogic(operation);
  if (logic == nullptr) return false;
  // The checks ReadData makes, made before a packet is taken: a packet with
  // a silently wrong body must never be sent.
  if (len < 0 || (data == nullptr && len > 0)) {
    // A len of -1, or a null data with a len of 5, lands here; a null data with a len of 0 passes
    // as an empty body.
    maplink::GetLogger()->LogError("MapServerNetProxy::%s  body refused, Len = %d, nothing sent", operation,
                                   len);
    return false;
  }
  // Checked before the body is copied: a body too long is refused cheaply.
  if (!logic->AcceptsBodyLength(len, operation)) return false;
  // Taken only after every check, so a refused body costs no pool traffic.
  MMORPGPacket* packet = MMORPGPacket::Alloc();
  if (packet == nullptr) return false;  // the pool has logged it
  packet->SetHead(&head);
  packet->ReadData(data, len);
  // A refused push leaves the packet ours, so it goes back to the pool here.
  if (!logic->PushSend(packet)) {
    MMORPGPacket::Free(packet);
    return false;
  }
  // The packet is the send thread's now.
  if (countIt) m_SendCounter.AddEvent();
  return true;
}
