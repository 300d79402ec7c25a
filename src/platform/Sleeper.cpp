#include "platform/Sleeper.h"

#include "platform/Thread.h"

#include <chrono>
#include <thread>

namespace maplink::platform {

void Sleeper::SleepInLoop(uint32_t milliseconds, Thread&) const { SleepMs(milliseconds); }

namespace {

class ThisThreadSleeper final : public Sleeper {
 public:
  void SleepMs(uint32_t milliseconds) const override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  void SleepInLoop(uint32_t milliseconds, Thread& sleeper) const override {
    sleeper.SleepUnlessTerminated(milliseconds);
  }
};

}  // namespace

const Sleeper& SystemSleeper() {
  static const ThisThreadSleeper sleeper;
  return sleeper;
}

}  // namespace maplink::platform
