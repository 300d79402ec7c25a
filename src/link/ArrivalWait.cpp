#include "link/ArrivalWait.h"

namespace maplink {

void ArrivalWait::Notify() {
  if (m_Waiting.load() == 0) return;
  // Taken and left so the notification cannot fall between a waiter's
  // check and its sleep.
  { platform::MutexLock lock(m_Mutex); }
  m_Changed.notify_all();
}

void ArrivalWait::End() {
  platform::MutexLock lock(m_Mutex);
  m_Ended = true;
  m_Changed.notify_all();
  while (m_Waiting.load() != 0) m_Changed.wait(m_Mutex);
}

}  // namespace maplink
