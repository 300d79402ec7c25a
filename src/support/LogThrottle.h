#pragma once

#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace maplink {

// Decides which occurrences of one kind of log line are written, so a
// condition that repeats fast cannot drown the log: the first few of a run
// are written, then at most one per interval, which carries how many were
// folded into it since the last one written. A quiet interval ends the run.
//
// Threads: safe from any thread (a leaf lock; nothing else is taken under it).
class LogThrottle {
 public:
  static constexpr uint32_t kDefaultBurst = 3;
  static constexpr uint32_t kDefaultIntervalMs = 1000;

  // "clock" must outlive the throttle.
  explicit LogThrottle(uint32_t burst = kDefaultBurst, uint32_t intervalMs = kDefaultIntervalMs,
                       const platform::Clock& clock = platform::CoarseClock());
  LogThrottle(const LogThrottle&) = delete;
  LogThrottle& operator=(const LogThrottle&) = delete;

  // Counts one occurrence. True when its line is to be written; folded is
  // then the number of occurrences held back since the last line written.
  bool Admit(uint32_t& folded);

 private:
  const uint32_t m_Burst;
  const uint32_t m_IntervalMs;
  const platform::Clock& m_Clock;
  platform::Mutex m_Mutex;
  bool m_Seen GUARDED_BY(m_Mutex) = false;
  uint32_t m_LastSeen GUARDED_BY(m_Mutex) = 0;
  uint32_t m_LastWritten GUARDED_BY(m_Mutex) = 0;
  uint32_t m_WrittenInRun GUARDED_BY(m_Mutex) = 0;
  uint32_t m_Folded GUARDED_BY(m_Mutex) = 0;
};

// " (N more folded)" when folded is above 0, else empty: the tail a
// throttled line carries.
std::string FoldedSuffix(uint32_t folded);

}  // namespace maplink
