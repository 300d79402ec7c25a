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

void IdleWake::Notify(bool first) {
  // A late signal can only end a later idle pause early: the next run then
  // finds the queue empty and pauses again.
  const bool wasArmed = m_Armed.load(std::memory_order_relaxed) && m_Armed.exchange(false);
  if (wasArmed) m_Wakeup.Signal();
  // The consumer may be waiting for this processor: woken just now, or
  // preempted in its last run by the thread it handed work to. The
  // scheduler does not preempt a producer that goes on running (a host
  // spinning on its receive queue) before the end of its time slice,
  // milliseconds away: the rest of this slice goes to the consumer now.
  // Only the work that finds the queue empty does so, so a producer that
  // queues a stream pays one hand-over per pause, not one per item.
  if (wasArmed || first) std::this_thread::yield();
}

}  // namespace maplink
