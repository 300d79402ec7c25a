#pragma once

#include <atomic>
#include <vector>

#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"
#include "platform/Wakeup.h"

namespace maplink {

class ConnectAttempts;

// A connect that has begun. Cancel, from any thread, ends it at once at
// whichever step it is (the name look-up or the connect itself), and a
// cancelled attempt never becomes a connection, even one whose connect has
// completed. Made before the caller waits for its turn to connect, so a
// cancel that comes while it waits counts too. One connect per attempt.
//
// Threads: the maker uses it; Cancel and IsCancelled from any thread.
class ConnectAttempt {
 public:
  // Counted among "attempts" for its life: cancelled at once when they
  // refuse every connect.
  explicit ConnectAttempt(ConnectAttempts& attempts);
  ~ConnectAttempt();
  ConnectAttempt(const ConnectAttempt&) = delete;
  ConnectAttempt& operator=(const ConnectAttempt&) = delete;

  void Cancel();
  bool IsCancelled() const { return m_Cancelled.load(); }
  // Signalled for good once cancelled: the waits of the attempt watch it.
  const platform::Wakeup& CancelWakeup() const { return m_CancelWakeup; }

 private:
  ConnectAttempts& m_Attempts;
  std::atomic<bool> m_Cancelled{false};
  platform::Wakeup m_CancelWakeup;
};

// The attempts of one client that have begun and not ended. Safe from any
// thread; its lock is a leaf.
class ConnectAttempts {
 public:
  ConnectAttempts() = default;
  ConnectAttempts(const ConnectAttempts&) = delete;
  ConnectAttempts& operator=(const ConnectAttempts&) = delete;

  // Cancels every attempt that has begun; a later one is not affected.
  void CancelAll();
  // Cancels every attempt that has begun and every later one, for good.
  void RefuseAll();

 private:
  friend class ConnectAttempt;
  void Add(ConnectAttempt& attempt);
  void Remove(ConnectAttempt& attempt);

  platform::Mutex m_Lock;
  std::vector<ConnectAttempt*> m_Begun GUARDED_BY(m_Lock);
  bool m_Refusing GUARDED_BY(m_Lock) = false;
};

}  // namespace maplink
