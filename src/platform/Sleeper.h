#pragma once

#include <cstdint>

namespace maplink::platform {

class Thread;
class Wakeup;

// Puts the calling thread to sleep. A seam, so tests see the sleeps a
// thread asks for without spending the time.

class Sleeper {
 public:
  virtual void SleepMs(uint32_t milliseconds) const = 0;
  // The sleep a thread takes in its own run loop: as SleepMs, but the
  // system's ends early once termination of "sleeper" (the calling
  // thread) is requested, so ending a thread never waits out its pause.
  virtual void SleepInLoop(uint32_t milliseconds, Thread& sleeper) const;
  // A loop sleep that ends early once "wake" is signalled (see
  // ArmNextLoopSleep), termination of "sleeper" (the calling thread) is
  // requested or the thread is interrupted (Thread::Interrupt); as SleepMs
  // here.
  virtual void SleepUntilWoken(uint32_t milliseconds, Wakeup& wake, Thread& sleeper) const;

 protected:
  ~Sleeper() = default;
};

// Lets the calling thread's next loop sleep, and only that one, end as soon
// as "wake" is signalled: the run loop takes the arm before it sleeps (or
// drops it when it does not sleep). Null disarms. "wake" must outlive that
// sleep.
void ArmNextLoopSleep(Wakeup* wake);
// The calling thread's arm, taken: null when there is none.
Wakeup* TakeLoopSleepArm();

// The system's sleep. Safe to call from any thread.
const Sleeper& SystemSleeper();

}  // namespace maplink::platform
