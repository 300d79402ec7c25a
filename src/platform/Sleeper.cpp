/*
 * Gives the base Sleeper's loop sleeps their plain form, which ignores the Thread and Wakeup, and
 * supplies the system Sleeper, which hands loop sleeps to the Thread so termination or a wake-up
 * can cut them short. It also keeps each thread's one-shot arm.
 */
#include "platform/Sleeper.h"

#include "platform/Thread.h"
#include "platform/Wakeup.h"

#include <chrono>
#include <thread>
#include <utility>

namespace maplink::platform {

void Sleeper::SleepInLoop(uint32_t milliseconds, Thread&) const { SleepMs(milliseconds); }

void Sleeper::SleepUntilWoken(uint32_t milliseconds, Wakeup&, Thread&) const { SleepMs(milliseconds); }

namespace {

// thread_local, so arming in one thread never shortens another thread's sleep.
thread_local Wakeup* t_LoopSleepArm = nullptr;

class ThisThreadSleeper final : public Sleeper {
 public:
  void SleepMs(uint32_t milliseconds) const override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  void SleepInLoop(uint32_t milliseconds, Thread& sleeper) const override {
    sleeper.SleepUnlessTerminated(milliseconds);
  }
  void SleepUntilWoken(uint32_t milliseconds, Wakeup& wake, Thread& sleeper) const override {
    sleeper.SleepUntilWoken(milliseconds, wake);
  }
};

}  // namespace

void ArmNextLoopSleep(Wakeup* wake) { t_LoopSleepArm = wake; }

// The arm is cleared as it is read, which limits it to one sleep.
Wakeup* TakeLoopSleepArm() { return std::exchange(t_LoopSleepArm, nullptr); }

const Sleeper& SystemSleeper() {
  // A function-local static is built once, on first call, even when several threads call at once.
  static const ThisThreadSleeper sleeper;
  return sleeper;
}

}  // namespace maplink::platform
