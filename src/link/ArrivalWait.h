#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace maplink {

// Lets consumer threads wait for a queue to receive entries while its
// producer takes no lock for them: a waiter sleeps on a condition of its
// own, and the producer, after each push, looks at one counter and takes
// the lock to notify only when someone waits. End ends every wait, present
// and future, and returns once no thread is inside Wait any more, so the
// owner may go right after.
//
// countEntries must find the queue empty or not under the lock its producer
// pushes under, and the producer calls Notify after that lock is left: then
// either the waiter's check sees the push, or the producer's Notify sees the
// waiter.
//
// Threads: Wait from any number of threads; Notify from producers; End from
// the owner (again harmless).
class ArrivalWait {
 public:
  // A time-out that never runs out.
  static constexpr int32_t kNoLimit = -1;

  ArrivalWait() = default;
  ArrivalWait(const ArrivalWait&) = delete;
  ArrivalWait& operator=(const ArrivalWait&) = delete;

  // Waits until countEntries() is above 0, timeoutMs milliseconds have
  // passed (kNoLimit: no limit) or End was called, and returns the count it
  // read last (0 once End was called). The count is read inside, so the
  // queue may go as soon as End has returned. No lock of the queue is held
  // while it sleeps.
  template <typename CountEntries>
  int32_t Wait(int32_t timeoutMs, CountEntries countEntries) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    platform::MutexLock lock(m_Mutex);
    // Counted before the check, so a push after the check sees the waiter.
    m_Waiting.fetch_add(1);
    int32_t entries = 0;
    while (!m_Ended && (entries = countEntries()) == 0) {
      if (timeoutMs == kNoLimit) {
        m_Changed.wait(m_Mutex);
      } else if (m_Changed.wait_until(m_Mutex, deadline) == std::cv_status::timeout) {
        if (!m_Ended) entries = countEntries();
        break;
      }
    }
    // Left under the lock: End may return, and the owner go, only once
    // this thread touches nothing of it any more.
    if (m_Waiting.fetch_sub(1) == 1 && m_Ended) m_Changed.notify_all();
    return entries;
  }

  // Threads inside Wait now.
  int32_t Waiting() const { return m_Waiting.load(); }
  // Entries were pushed: wakes the waiters, if there are any.
  void Notify();
  // Ends every wait and refuses every later one; returns once no thread
  // waits any more.
  void End();

 private:
  // Innermost but for the queue's lock, which countEntries takes under it;
  // producers never take it while they hold the queue's.
  platform::Mutex m_Mutex;
  std::condition_variable_any m_Changed;
  bool m_Ended GUARDED_BY(m_Mutex) = false;
  // Threads inside Wait: changed under m_Mutex, read by Notify without it.
  std::atomic<int32_t> m_Waiting{0};
};

}  // namespace maplink
