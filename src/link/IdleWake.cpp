#include "link/IdleWake.h"

#include "platform/Sleeper.h"

#include <thread>

namespace maplink {

// The queue's lock orders the arm against the push: the arm is stored
// before the consumer's check takes the lock, the push is made before the
// producer's Notify loads it.
void IdleWake::Arm() {
  platform::ArmNextLoopSleep(&m_Wakeup);
  m_Armed.store(true, std::memory_order_relaxed);
}

void IdleWake::Disarm() {
  m_Armed.store(false, std::memory_order_relaxed);
  platform::ArmNextLoopSleep(nullptr);
}

void IdleWake::Notify() {
  if (!m_Armed.load(std::memory_order_relaxed)) return;
  // A late signal can only end a later idle pause early: the next run then
  // finds the queue empty and pauses again.
  if (!m_Armed.exchange(false)) return;
  m_Wakeup.Signal();
  // The woken consumer is queued on this processor when the other is busy,
  // and the scheduler does not preempt a producer that goes on running (a
  // host spinning on its receive queue) before its next tick, milliseconds
  // away: the rest of this time slice goes to the consumer now.
  std::this_thread::yield();
}

}  // namespace maplink
