/*
 * Holds the link's packet queues. The send and receive queues are each paired with a QueueLimit
 * that counts their packets and body bytes. Host calls to PushSend are checked for length and
 * bound, counted on refusal, and wake the send thread. The send thread takes batches with TakeSend
 * and puts unwritten packets back with PushSendFront. The receive thread adds packets with
 * PushRecv or PushRecvAll, which wake host threads waiting in WaitForRecv. The user and spare
 * queues are plain pass-throughs that no limit counts.
 */
#include "link/MapServerNetLogic.h"

#include "framing/FrameFormat.h"
#include "packet/MMORPGPacketPool.h"
#include "support/LogBinding.h"

using MMORPG::MMORPGPacket;

// Waiters are released first so that no host thread stays blocked on a queue that is being
// destroyed.
MapServerNetLogic::~MapServerNetLogic() {
  EndRecvWaits();
  // The receive queue gives its packets back after the descriptor is gone.
  m_RecvQueue.SignalWhileNotEmpty(nullptr);
}

namespace {

// A null packet counts as zero body bytes, so totals over batches stay defined.
int64_t BodyLength(const MMORPGPacket* packet) { return packet != nullptr ? packet->GetDataLen() : 0; }

int64_t BodyLength(std::span<MMORPGPacket* const> packets) {
  int64_t bytes = 0;
  for (const MMORPGPacket* packet : packets) bytes += BodyLength(packet);
  return bytes;
}

// A packet taken off a bounded queue with Pop leaves its count.
MMORPGPacket* Counted(maplink::QueueLimit& limit, MMORPGPacket* packet) {
  // A failed pop returns null and leaves the limit untouched.
  if (packet != nullptr) limit.Remove(BodyLength(packet));
  return packet;
}

}  // namespace

// The limit drops the popped packet's bytes only when the pop actually yielded one.
MMORPGPacket* MapServerNetLogic::PopRecv() { return Counted(m_RecvLimit, m_RecvQueue.Pop()); }

// The packet is counted before it becomes visible in the queue, and Notify comes after the push. A
// woken waiter therefore finds the packet.
bool MapServerNetLogic::PushRecv(MMORPGPacket* packet) {
  if (packet != nullptr) m_RecvLimit.Add(BodyLength(packet));
  m_RecvQueue.Push(packet);
  m_RecvWaits.Notify();
  return true;
}

// When the queue is empty, this returns false and leaves the limit alone.
bool MapServerNetLogic::PopSend(MMORPGPacket* packet) {
  if (!m_SendQueue.PacketPop(packet)) return false;
  m_SendLimit.Remove(BodyLength(packet));
  return true;
}

bool MapServerNetLogic::PushSend(MMORPGPacket* packet) {
  if (packet == nullptr) {
    maplink::GetLogger()->LogWarn("MapServerNetLogic::PushSend  packet == NULL");
    return false;
  }
  if (!AcceptsBodyLength(packet->GetDataLen(), "PushSend")) return false;
  // Admit counts the packet into the limit only when it returns Admitted; the refusal cases below
  // leave the queue unchanged.
  switch (m_SendLimit.Admit(packet->GetDataLen())) {
    case maplink::QueueLimit::Admission::Admitted:
      break;
    case maplink::QueueLimit::Admission::Full: {
      m_RefusedFull.fetch_add(1, std::memory_order_relaxed);
      uint32_t folded = 0;
      // The throttle lets some lines through and reports how many it suppressed in the meantime,
      // through FoldedSuffix.
      if (m_FullLog.Admit(folded)) {
        maplink::GetLogger()->LogWarn(
            "MapServerNetLogic::PushSend  send queue full (%d packets, %lld body bytes; limit %d packets, %lld "
            "bytes): packet refused%s",
            m_SendLimit.Packets(), static_cast<long long>(m_SendLimit.Bytes()), m_SendLimit.MaxPackets(),
            static_cast<long long>(m_SendLimit.MaxBytes()), maplink::FoldedSuffix(folded).c_str());
      }
      return false;
    }
    case maplink::QueueLimit::Admission::Closed:
      m_RefusedClosed.fetch_add(1, std::memory_order_relaxed);
      // The exchange makes only the first refusal after the send thread ends log a warning; every
      // refusal is still counted.
      if (!m_WarnedClosed.exchange(true)) {
        maplink::GetLogger()->LogWarn(
            "MapServerNetLogic::PushSend  the send thread has ended: nothing is queued for sending any more");
      }
      return false;
  }
  packet->SetSrcServerType(stMapServer);
  packet->SetDestServerType(stGameServer);
  packet->SetPackOrder(0);
  // Counted in the limit before the push: one packet counted means the
  // queue held nothing else.
  const bool first = m_SendLimit.Packets() == 1;
  // The queue starts empty, Admit raises Packets() to 1, so first is true and Notify hands over
  // the processor. With three packets already queued it is false.
  m_SendQueue.Push(packet);
  m_SendWake.Notify(first);
  return true;
}

MapServerNetLogic::SendRefusals MapServerNetLogic::GetSendRefusals() const {
  return {m_RefusedFull.load(std::memory_order_relaxed), m_RefusedClosed.load(std::memory_order_relaxed),
          m_RefusedTooLong.load(std::memory_order_relaxed)};
}

// The send thread calls this before pausing. IsEmpty reads under the queue's lock, the ordering
// IdleWake requires.
bool MapServerNetLogic::ArmSendWakeIfEmpty() {
  return m_SendWake.ArmIfStillEmpty([this] { return m_SendQueue.IsEmpty(); });
}

bool MapServerNetLogic::AcceptsBodyLength(int64_t bodyLength, const char* operation) {
  // Both headers are added to the body. A body exactly MaxPackLen minus the two header sizes
  // passes, and one byte more is refused.
  const int64_t frameLength = bodyLength + maplink::frame::kPackHeadSize + maplink::frame::kLongPackHeadLen;
  if (frameLength <= maplink::frame::MaxPackLen) return true;
  m_RefusedTooLong.fetch_add(1, std::memory_order_relaxed);
  uint32_t folded = 0;
  if (m_OversizeLog.Admit(folded)) {
    maplink::GetLogger()->LogError(
        "MapServerNetLogic::%s  body of %lld bytes refused: its frame would exceed %lld bytes, which no "
        "receiver accepts%s",
        operation, static_cast<long long>(bodyLength), static_cast<long long>(maplink::frame::MaxPackLen),
        maplink::FoldedSuffix(folded).c_str());
  }
  return false;
}

int32_t MapServerNetLogic::GetSendCount() { return m_SendQueue.Count(); }

int32_t MapServerNetLogic::GetRecvCount() { return m_RecvQueue.Count(); }

// Each dropped packet's bytes leave the limit through the callback, keeping the limit in step with
// the emptied queue.
void MapServerNetLogic::ClearRecv() {
  m_RecvQueue.Clear([this](const MMORPGPacket* packet) { m_RecvLimit.Remove(BodyLength(packet)); });
}

void MapServerNetLogic::ClearSend() {
  m_SendQueue.Clear([this](const MMORPGPacket* packet) { m_SendLimit.Remove(BodyLength(packet)); });
}

// The user and spare queues below have no limit, so pushes are not bounded or counted here.
bool MapServerNetLogic::PopUser1(MMORPGPacket* packet) { return m_UserQueue1.PacketPop(packet); }

bool MapServerNetLogic::PushUser1(MMORPGPacket* packet) { return m_UserQueue1.Push(packet); }

int32_t MapServerNetLogic::CountUser1() { return m_UserQueue1.Count(); }

bool MapServerNetLogic::PopSpare1(MMORPGPacket* packet) { return m_SpareQueue1.PacketPop(packet); }

bool MapServerNetLogic::PushSpare1(MMORPGPacket* packet) { return m_SpareQueue1.Push(packet); }

int32_t MapServerNetLogic::CountSpare1() { return m_SpareQueue1.Count(); }

bool MapServerNetLogic::PopSpare2(MMORPGPacket* packet) { return m_SpareQueue2.PacketPop(packet); }

bool MapServerNetLogic::PushSpare2(MMORPGPacket* packet) { return m_SpareQueue2.Push(packet); }

int32_t MapServerNetLogic::CountSpare2() { return m_SpareQueue2.Count(); }

bool MapServerNetLogic::PopUser2(MMORPGPacket* packet) { return m_UserQueue2.PacketPop(packet); }

bool MapServerNetLogic::PushUser2(MMORPGPacket* packet) { return m_UserQueue2.Push(packet); }

int32_t MapServerNetLogic::CountUser2() { return m_UserQueue2.Count(); }

bool MapServerNetLogic::PopUser3(MMORPGPacket* packet) { return m_UserQueue3.PacketPop(packet); }

bool MapServerNetLogic::PushUser3(MMORPGPacket* packet) { return m_UserQueue3.Push(packet); }

int32_t MapServerNetLogic::CountUser3() { return m_UserQueue3.Count(); }

void MapServerNetLogic::Noop() {}

bool MapServerNetLogic::PushRecvAll(const std::vector<MMORPGPacket*>& packets) {
  int64_t bytes = 0;
  int32_t counted = 0;
  for (const MMORPGPacket* packet : packets) {
    // Null entries are skipped when counting; the whole batch is added to the limit in one step,
    // and waiters get a single Notify.
    if (packet == nullptr) continue;
    bytes += BodyLength(packet);
    ++counted;
  }
  m_RecvLimit.Add(bytes, counted);
  m_RecvQueue.PushAll(packets);
  m_RecvWaits.Notify();
  return true;
}

int32_t MapServerNetLogic::WaitForRecv(int32_t timeoutMs) {
  const int32_t waiting = m_RecvQueue.Count();
  // A non-empty queue, or a timeout of 0, returns the count without waiting, so a 0 timeout acts
  // as a poll.
  if (waiting != 0 || timeoutMs == 0) return waiting;
  // Emptiness is read under the queue's lock, which orders it against the
  // receive thread's push and Notify.
  return m_RecvWaits.Wait(timeoutMs, [this] { return m_RecvQueue.IsEmpty() ? 0 : m_RecvQueue.Count(); });
}

maplink::platform::SocketHandle MapServerNetLogic::RecvEventHandle() {
  // call_once runs this body once only. If the system refuses the descriptor, m_RecvEvent stays
  // null, and every later call logs and returns kNoSocket without trying again.
  std::call_once(m_RecvEventMade, [this] {
    auto event = std::make_unique<maplink::platform::Wakeup>();
    if (event->Handle() == maplink::platform::kNoSocket) return;
    m_RecvEvent = std::move(event);
    m_RecvQueue.SignalWhileNotEmpty(m_RecvEvent.get());
  });
  if (m_RecvEvent != nullptr) return m_RecvEvent->Handle();
  maplink::GetLogger()->LogError("MapServerNetLogic::RecvEventHandle  the system refused an event descriptor");
  return maplink::platform::kNoSocket;
}

void MapServerNetLogic::EndRecvWaits() { m_RecvWaits.End(); }

// The taken packets leave the limit by their bytes and count in one Remove.
void MapServerNetLogic::TakeSend(std::vector<MMORPGPacket*>& packets, size_t most) {
  m_SendQueue.TakeMany(packets, most);
  if (!packets.empty()) m_SendLimit.Remove(BodyLength(packets), static_cast<int32_t>(packets.size()));
}

void MapServerNetLogic::PushSendFront(std::span<MMORPGPacket* const> packets) {
  if (packets.empty()) return;
  // Packets put back are counted with Add rather than Admit, so no refusal path runs for them.
  // They go to the front, ahead of anything the host has queued since.
  m_SendLimit.Add(BodyLength(packets), static_cast<int32_t>(packets.size()));
  m_SendQueue.PushFrontAll(packets);
}
