/*
 * Keeps the connect attempts of one client that have begun. Each ConnectAttempt adds itself to its
 * ConnectAttempts when made and removes itself when destroyed, both under m_Lock. CancelAll and
 * RefuseAll therefore reach exactly the attempts alive at that moment.
 */
#include "transport/ConnectAttempt.h"

#include <algorithm>

namespace maplink {

ConnectAttempt::ConnectAttempt(ConnectAttempts& attempts) : m_Attempts(attempts) { m_Attempts.Add(*this); }

ConnectAttempt::~ConnectAttempt() { m_Attempts.Remove(*this); }

void ConnectAttempt::Cancel() {
  // Set before the wake-up is signalled, so a waiter woken by it already reads IsCancelled as
  // true.
  m_Cancelled.store(true);
  m_CancelWakeup.Signal();
}

void ConnectAttempts::CancelAll() {
  platform::MutexLock lock(m_Lock);
  for (ConnectAttempt* attempt : m_Begun) attempt->Cancel();
}

void ConnectAttempts::RefuseAll() {
  platform::MutexLock lock(m_Lock);
  m_Refusing = true;
  for (ConnectAttempt* attempt : m_Begun) attempt->Cancel();
}

void ConnectAttempts::Add(ConnectAttempt& attempt) {
  platform::MutexLock lock(m_Lock);
  m_Begun.push_back(&attempt);
  // Under the lock RefuseAll takes, so an attempt begun after a refusal is cancelled as it is
  // made.
  if (m_Refusing) attempt.Cancel();
}

void ConnectAttempts::Remove(ConnectAttempt& attempt) {
  platform::MutexLock lock(m_Lock);
  m_Begun.erase(std::find(m_Begun.begin(), m_Begun.end(), &attempt));
}

}  // namespace maplink
