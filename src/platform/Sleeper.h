#pragma once

#include <cstdint>

namespace maplink::platform {

class Thread;

// Puts the calling thread to sleep. A seam, so tests see the sleeps a
// thread asks for without spending the time.

class Sleeper {
 public:
  virtual void SleepMs(uint32_t milliseconds) const = 0;
  // The sleep a thread takes in its own run loop: as SleepMs, but the
  // system's ends early once termination of "sleeper" (the calling
  // thread) is requested, so ending a thread never waits out its pause.
  virtual void SleepInLoop(uint32_t milliseconds, Thread& sleeper) const;

 protected:
  ~Sleeper() = default;
};

// The system's sleep. Safe to call from any thread.
const Sleeper& SystemSleeper();

}  // namespace maplink::platform
