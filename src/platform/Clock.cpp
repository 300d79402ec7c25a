#include "platform/Clock.h"

#include <time.h>

namespace maplink::platform {

namespace {

// The millisecond tick of one of the kernel's monotonic clocks.
class MonotonicTick final : public Clock {
 public:
  constexpr explicit MonotonicTick(clockid_t clock) : m_Clock(clock) {}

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

// Constants, made at compile time: safe to read at any point of the
// module's life, its load and unload included.
constexpr MonotonicTick kSystemTick(CLOCK_MONOTONIC);
constexpr MonotonicTick kCoarseTick(CLOCK_MONOTONIC_COARSE);

}  // namespace

const Clock& SystemClock() { return kSystemTick; }

const Clock& CoarseClock() { return kCoarseTick; }

}  // namespace maplink::platform
