#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "platform/Mutex.h"

namespace maplink {

// The high-water mark of one packet queue: how many packets and how many
// body bytes it may hold, and what it holds now. A queue's producer asks
// Admit (a bounded producer: the host's sends) or counts with Add (a
// producer that slows down instead: the receive thread, which waits with
// WaitForRoom); its consumers count what leaves with Remove. Close makes
// every later Admit answer Closed, for a queue no one will drain any more.
//
// Threads: every operation is safe from any thread. The counts are atomics;
// the lock only pairs WaitForRoom with the Remove that makes room.
class QueueLimit {
 public:
  static constexpr int32_t kDefaultMaxPackets = 1000000;
  static constexpr int64_t kDefaultMaxBytes = 256LL * 1024 * 1024;

  enum class Admission { Admitted, Full, Closed };

  QueueLimit() = default;
  QueueLimit(const QueueLimit&) = delete;
  QueueLimit& operator=(const QueueLimit&) = delete;

  // Both bounds above 0, or nothing changes (false).
  bool Set(int32_t maxPackets, int64_t maxBytes);
  int32_t MaxPackets() const { return m_MaxPackets.load(std::memory_order_relaxed); }
  int64_t MaxBytes() const { return m_MaxBytes.load(std::memory_order_relaxed); }

  // Counts one packet of bodyBytes when the queue stays within both bounds
  // with it. Never admits beyond a bound; near one, producers racing for the
  // last room may both be refused.
  Admission Admit(int64_t bodyBytes);
  // Counts packets (bodyBytes in all) whatever the bounds.
  void Add(int64_t bodyBytes, int32_t packets = 1);
  // Counted packets (bodyBytes in all) left the queue.
  void Remove(int64_t bodyBytes, int32_t packets = 1);
  void Close() { m_Closed.store(true); }
  bool IsClosed() const { return m_Closed.load(); }

  int32_t Packets() const { return m_Packets.load(std::memory_order_relaxed); }
  int64_t Bytes() const { return m_Bytes.load(std::memory_order_relaxed); }
  // At or over either bound.
  bool IsFull() const;
  // Waits until the queue is below both bounds or the time is up; true when
  // there is room.
  bool WaitForRoom(uint32_t milliseconds);

 private:
  void NotifyIfRoom();

  std::atomic<int32_t> m_MaxPackets{kDefaultMaxPackets};
  std::atomic<int64_t> m_MaxBytes{kDefaultMaxBytes};
  std::atomic<int32_t> m_Packets{0};
  std::atomic<int64_t> m_Bytes{0};
  std::atomic<bool> m_Closed{false};
  // Set while a thread waits in WaitForRoom, so Remove takes the lock and
  // notifies only then.
  std::atomic<int32_t> m_Waiters{0};
  platform::Mutex m_Mutex;  // leaf
  std::condition_variable_any m_RoomMade;
};

}  // namespace maplink
