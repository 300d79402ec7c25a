#include "platform/Clock.h"

#include <time.h>

namespace maplink::platform {

namespace {

// The millisecond tick of one of the kernel's monotonic clocks.
class MonotonicTick final : public Clock {
 public:
  explicit MonotonicTick(clockid_t clock) : m_Clock(clock) {}

  uint32_t NowMs() const override {
    timespec now{};
    clock_gettime(m_Clock, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
  }

 private:
  const clockid_t m_Clock;
};

}  // namespace

const Clock& SystemClock() {
  static const MonotonicTick tick(CLOCK_MONOTONIC);
  return tick;
}

const Clock& CoarseClock() {
  static const MonotonicTick tick(CLOCK_MONOTONIC_COARSE);
  return tick;
}

}  // namespace maplink::platform
