#pragma once

#include <cstdint>

namespace maplink::platform {

// A 32-bit millisecond tick that wraps at 2^32. Differences between two
// readings are taken in unsigned 32-bit arithmetic, so a wrap between them
// does not disturb the result. Code that reads the tick takes a Clock it can
// be handed, so tests move time by hand instead of sleeping.
class Clock {
 public:
  virtual uint32_t NowMs() const = 0;

 protected:
  ~Clock() = default;
};

// The system tick, from the monotonic clock. Safe to call from any thread.
const Clock& SystemClock();

// The same tick from the coarse monotonic clock: it moves in steps of a few
// milliseconds but costs a tenth of SystemClock() to read, for code that
// reads the tick on every pass of a hot loop and only compares spans of a
// second or more. Safe to call from any thread.
const Clock& CoarseClock();

}  // namespace maplink::platform
