#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "link/ArrivalWait.h"
#include "link/CThreadQueue.h"
#include "link/IdleWake.h"
#include "link/QueueLimit.h"
#include "maplink/MMORPGPacket.h"
#include "support/LogThrottle.h"

// The seven packet queues between the host's threads and the link's worker
// threads, each offered through one-line forwarding operations.
//
// m_RecvQueue: the receive thread pushes, host threads pop (PopRecv), wait
// for packets (WaitForRecv) or watch a descriptor that is readable while
// packets wait (RecvEventHandle).
// m_SendQueue: host threads push (PushSend), the send thread polls
// GetSendCount and takes packets off with TakeSend; when it finds the queue empty
// it pauses, and the next PushSend ends that pause (ArmSendWakeIfEmpty). The user queues carry whatever the
// host puts in them, between host threads; the spare queues are reached only
// through this class. Every operation is safe from any thread: each queue has
// its own lock and none holds two.
//
// The send and receive queues have high-water marks (QueueLimit): PushSend
// refuses a packet above the send queue's, or once the send queue is closed
// (its consumer has ended); the receive queue's producer waits for room
// instead (RecvLimit().WaitForRoom). A body whose frame would exceed the
// frame limit is never queued for sending.
//
// Ownership: the queues own the pooled packets they hold; destroying the net
// logic gives every one of them back to the pool, which must outlive it.
class MapServerNetLogic {
 public:
  MapServerNetLogic() = default;
  MapServerNetLogic(const MapServerNetLogic&) = delete;
  MapServerNetLogic& operator=(const MapServerNetLogic&) = delete;

  virtual ~MapServerNetLogic();

  // The front received packet, removed; the caller gives it back to the pool.
  virtual MMORPG::MMORPGPacket* PopRecv();
  virtual bool PushRecv(MMORPG::MMORPGPacket* packet);
  // Copies the front packet to send into *packet and gives the queued one back.
  virtual bool PopSend(MMORPG::MMORPGPacket* packet);
  // Forces source stMapServer, destination stGameServer and PackOrder 0, then
  // queues packet. A null packet, a body too long for a frame, a full or a
  // closed send queue are refused: false and a log line (throttled), and
  // the packet stays the caller's.
  virtual bool PushSend(MMORPG::MMORPGPacket* packet);
  virtual int32_t GetSendCount();
  virtual int32_t GetRecvCount();
  virtual void ClearRecv();
  virtual void ClearSend();

  virtual bool PopUser1(MMORPG::MMORPGPacket* packet);
  virtual bool PushUser1(MMORPG::MMORPGPacket* packet);
  virtual int32_t CountUser1();
  virtual bool PopSpare1(MMORPG::MMORPGPacket* packet);
  virtual bool PushSpare1(MMORPG::MMORPGPacket* packet);
  virtual int32_t CountSpare1();
  virtual bool PopSpare2(MMORPG::MMORPGPacket* packet);
  virtual bool PushSpare2(MMORPG::MMORPGPacket* packet);
  virtual int32_t CountSpare2();
  virtual bool PopUser2(MMORPG::MMORPGPacket* packet);
  virtual bool PushUser2(MMORPG::MMORPGPacket* packet);
  virtual int32_t CountUser2();
  virtual bool PopUser3(MMORPG::MMORPGPacket* packet);
  virtual bool PushUser3(MMORPG::MMORPGPacket* packet);
  virtual int32_t CountUser3();

  virtual void Noop();

  // PushRecv of every packet in the list, in its order, under one hold of
  // the receive queue's lock.
  bool PushRecvAll(const std::vector<MMORPG::MMORPGPacket*>& packets);
  // Takes up to "most" packets off the send queue into "packets" (emptied
  // first), in order, under one hold of its lock, without copying them. The
  // caller owns them: it gives each back to the pool once sent, or puts
  // those it could not send back with PushSendFront.
  void TakeSend(std::vector<MMORPG::MMORPGPacket*>& packets, size_t most);
  // Puts packets taken with TakeSend back before everything queued, in
  // their order, to be taken first again. They count against the send
  // queue's limit again, whatever its bounds.
  void PushSendFront(std::span<MMORPG::MMORPGPacket* const> packets);

  // Whether a body of bodyLength bytes fits a frame within the frame limit;
  // logs the refusal (throttled) for operation when it does not.
  bool AcceptsBodyLength(int64_t bodyLength, const char* operation);

  // The send thread, having found the send queue empty: arms its next loop
  // sleep to end at the next PushSend. False (nothing armed) when a packet
  // has been queued meanwhile.
  bool ArmSendWakeIfEmpty();

  // The receive queue's count once it holds packets, timeoutMs milliseconds
  // have passed (0: at once; -1: no limit) or EndRecvWaits was called; 0
  // when none came.
  int32_t WaitForRecv(int32_t timeoutMs);
  // A descriptor (an eventfd) that is readable exactly while the receive
  // queue holds packets; made on the first call and kept until the net
  // logic goes. kNoSocket (logged) when the system refuses one.
  maplink::platform::SocketHandle RecvEventHandle();
  // Ends every WaitForRecv, present and future; returns once none runs.
  void EndRecvWaits();
  // Threads inside WaitForRecv now.
  int32_t RecvWaiters() const { return m_RecvWaits.Waiting(); }

  maplink::QueueLimit& SendLimit() { return m_SendLimit; }
  maplink::QueueLimit& RecvLimit() { return m_RecvLimit; }
  const maplink::QueueLimit& SendLimit() const { return m_SendLimit; }
  const maplink::QueueLimit& RecvLimit() const { return m_RecvLimit; }

  // Packets refused for sending since the net logic was made, per cause:
  // the send queue at its bound, the send thread ended, a body too long
  // for a frame. Safe from any thread.
  struct SendRefusals {
    uint64_t queueFull;
    uint64_t sendThreadEnded;
    uint64_t frameTooLong;
  };
  SendRefusals GetSendRefusals() const;

 private:
  using PacketQueue = CThreadQueue<MMORPG::MMORPGPacket>;

  // Constructed in this order, destroyed in the reverse.
  PacketQueue m_RecvQueue;
  PacketQueue m_SendQueue;
  PacketQueue m_UserQueue1;
  PacketQueue m_SpareQueue1;
  PacketQueue m_SpareQueue2;
  PacketQueue m_UserQueue2;
  PacketQueue m_UserQueue3;

  maplink::IdleWake m_SendWake;
  maplink::ArrivalWait m_RecvWaits;
  // Made once, by the first RecvEventHandle; m_RecvQueue keeps it in step.
  std::once_flag m_RecvEventMade;
  std::unique_ptr<maplink::platform::Wakeup> m_RecvEvent;
  maplink::QueueLimit m_SendLimit;
  maplink::QueueLimit m_RecvLimit;
  maplink::LogThrottle m_FullLog{1};
  maplink::LogThrottle m_OversizeLog;
  std::atomic<bool> m_WarnedClosed{false};
  // Sends refused per cause, counted by any sending thread, read by the
  // metrics from any thread.
  std::atomic<uint64_t> m_RefusedFull{0};
  std::atomic<uint64_t> m_RefusedClosed{0};
  std::atomic<uint64_t> m_RefusedTooLong{0};
};
