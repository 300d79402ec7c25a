#pragma once

#include <atomic>

#include "platform/Wakeup.h"

namespace maplink {

// Ends a consumer's idle pause when a producer brings work. The consumer,
// having found its queue empty, calls ArmIfStillEmpty before it asks its
// run loop for a pause; producers call Notify after queueing. Only the
// first Notify after an arm signals, and only it or one that found the
// queue empty hands the processor over (a system call each); every other
// one costs a load.
//
// isEmpty must read the queue under the lock its producers push under, and
// producers call Notify after that lock is left: then either the check sees
// the push, or the push's Notify sees the arm.
//
// Threads: ArmIfStillEmpty on the consumer's thread (the one whose next
// loop sleep it arms); Notify from any thread.
class IdleWake {
 public:
  IdleWake() = default;
  IdleWake(const IdleWake&) = delete;
  IdleWake& operator=(const IdleWake&) = delete;

  // Arms the calling thread's next loop sleep, then checks isEmpty,
  // so a push that came before the arm is not missed: true when the queue
  // is still empty and the pause may begin; false (disarmed) when work has
  // come meanwhile.
  template <typename IsEmpty>
  bool ArmIfStillEmpty(IsEmpty isEmpty) {
    Arm();
    if (isEmpty()) return true;
    Disarm();
    return false;
  }

  // Work was queued: ends an armed pause at once. "first" tells that the
  // queue held nothing else: the processor is then handed over even to a
  // consumer that is not paused (see the definition).
  void Notify(bool first);

 private:
  void Arm();
  void Disarm();

  platform::Wakeup m_Wakeup;
  // Set while the consumer's pause is armed; the first producer to clear it
  // signals.
  std::atomic<bool> m_Armed{false};
};

}  // namespace maplink
