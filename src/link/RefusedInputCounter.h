#pragma once

#include <maplink/IGameServerProcess.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/Clock.h"

namespace maplink {

// Counts the received input the link refused, per cause, and logs a summary
// of the totals at most once an interval, so a peer that sends nothing but
// garbage leaves a few lines a second, not one per frame.
//
// Threads: the receive thread counts; any thread reads the totals.
class RefusedInputCounter {
 public:
  enum class Cause { BadMarker, OverLongLength, ShortPayload, StaleFrame };
  static constexpr uint32_t kSummaryIntervalMs = 1000;

  // "clock" must outlive the counter.
  explicit RefusedInputCounter(const platform::Clock& clock = platform::CoarseClock());
  RefusedInputCounter(const RefusedInputCounter&) = delete;
  RefusedInputCounter& operator=(const RefusedInputCounter&) = delete;

  // One refusal that dropped droppedBytes; may log the summary.
  void Count(Cause cause, size_t droppedBytes);
  RefusedInput Totals() const;

 private:
  static constexpr size_t kCauses = 4;

  const platform::Clock& m_Clock;
  std::atomic<uint64_t> m_Counts[kCauses] = {};
  std::atomic<uint64_t> m_DroppedBytes{0};
  // Receive thread only.
  bool m_Summarized = false;
  uint32_t m_LastSummary = 0;
};

}  // namespace maplink
