#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace maplink {

// Events per interval, as SecCounter's GetRate counts them (the same
// windows, the same opening call dropped, the same averaging over a long
// quiet spell), for a counter that many threads add to at once. An event
// costs an atomic add and a clock read; the lock is taken only to close a
// window that is due.
//
// Threads: every operation is safe from any thread. An event added while
// another thread closes the window lands in one of the two windows, as if
// the calls had come one after the other.
class ConcurrentRateCounter {
 public:
  // "clock" must outlive the counter.
  ConcurrentRateCounter(uint32_t interval, const platform::Clock& clock);
  ConcurrentRateCounter(const ConcurrentRateCounter&) = delete;
  ConcurrentRateCounter& operator=(const ConcurrentRateCounter&) = delete;

  // One event.
  void AddEvent();
  // Events per interval in the last closed window.
  int32_t GetRate();

 private:
  // Closes the window when it is due (opens the first one).
  void Update();

  const uint32_t m_Interval;
  const platform::Clock& m_Clock;
  std::atomic<uint32_t> m_WindowCount{0};
  // 0: no window open yet. Written under m_CloseLock.
  std::atomic<uint32_t> m_WindowStart{0};
  std::atomic<int32_t> m_Rate{0};
  platform::Mutex m_CloseLock;  // leaf
};

}  // namespace maplink
