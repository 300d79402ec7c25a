#include "platform/Thread.h"

#include <algorithm>
#include <chrono>

#include <pthread.h>
#include <sched.h>

#include <exception>

#include "platform/Process.h"

namespace maplink::platform {

namespace {
constexpr size_t kMaxNameLength = 15;
// The interrupt of the Thread running on this OS thread.
thread_local Wakeup* t_Interrupt = nullptr;
}

Thread::Thread(ExceptionReporter reportException) : m_ReportException(std::move(reportException)) {
  m_Thread = std::thread([this] { Run(); });
  MutexLock lock(m_Mutex);
  while (GetThreadId() == 0) m_Changed.wait(m_Mutex);
}

Thread::~Thread() { TerminateAndWait(); }

void Thread::DoTerminate() noexcept {}

void Thread::Run() {
  bool runBody = false;
  {
    MutexLock lock(m_Mutex);
    m_ThreadId.store(CurrentThreadId(), std::memory_order_relaxed);
    m_Changed.notify_all();
    while (!m_ResumePending) m_Changed.wait(m_Mutex);
    m_ResumePending = false;
    m_State = RunState::Running;
    runBody = !m_SkipBody;
  }
  if (runBody) {
    t_Interrupt = &m_Interrupt;
    try {
      Execute();
    } catch (const std::exception& failure) {
      m_ReportException(failure.what());
    } catch (...) {
      m_ReportException("unknown exception");
    }
    DoTerminate();
  }
  // Notified under the lock: once a waiter sees Finished it may destroy the
  // object, but only after joining this thread.
  MutexLock lock(m_Mutex);
  m_State = RunState::Finished;
  m_Changed.notify_all();
}

bool Thread::WaitsForResume(RunState state) {
  return state == RunState::NotStarted || state == RunState::Parking || state == RunState::Parked;
}

void Thread::Resume() {
  MutexLock lock(m_Mutex);
  if (!WaitsForResume(m_State)) return;
  m_ResumePending = true;
  m_Changed.notify_all();
}

void Thread::BeginPark() {
  MutexLock lock(m_Mutex);
  m_State = RunState::Parking;
}

void Thread::WaitForResume() {
  MutexLock lock(m_Mutex);
  if (!m_ResumePending) {
    m_State = RunState::Parked;
    while (!m_ResumePending) m_Changed.wait(m_Mutex);
  }
  m_ResumePending = false;
  m_State = RunState::Running;
}

void Thread::Terminate() {
  {
    MutexLock lock(m_Mutex);
    m_Terminated.store(true);
    m_Changed.notify_all();
  }
  Interrupt();
}

void Thread::Interrupt() { m_Interrupt.Signal(); }

Wakeup* Thread::CurrentInterrupt() { return t_Interrupt; }

void Thread::SleepUntilWoken(uint32_t milliseconds, Wakeup& wake) {
  // The interrupt stays signalled until a wait sees it, so a request made
  // before this check or after it ends the wait all the same.
  if (IsTerminated() || milliseconds == 0) return;
  const auto limit = static_cast<int32_t>(std::min<uint32_t>(milliseconds, INT32_MAX));
  switch (WaitForEither(wake, m_Interrupt, limit)) {
    case WokenBy::First:
      wake.Clear();
      break;
    case WokenBy::Second:
      m_Interrupt.Clear();
      break;
    case WokenBy::Nothing:
      break;
  }
}

void Thread::SleepUnlessTerminated(uint32_t milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  MutexLock lock(m_Mutex);
  while (!m_Terminated.load()) {
    if (m_Changed.wait_until(m_Mutex, deadline) == std::cv_status::timeout) return;
  }
}

bool Thread::IsTerminated() const { return m_Terminated.load(); }

bool Thread::IsSuspended() const {
  MutexLock lock(m_Mutex);
  return WaitsForResume(m_State) && !m_ResumePending;
}

void Thread::WaitFor() {
  MutexLock lock(m_Mutex);
  while (m_State != RunState::Finished) m_Changed.wait(m_Mutex);
}

void Thread::TerminateAndWait() {
  {
    MutexLock lock(m_Mutex);
    // A thread resumed but not yet scheduled was started all the same: its
    // body runs and sees the request at its first check.
    if (m_State == RunState::NotStarted && !m_ResumePending) m_SkipBody = true;
  }
  Terminate();
  Resume();
  WaitFor();
  if (m_Thread.joinable()) m_Thread.join();
}

void Thread::EndAndWait() {
  Terminate();
  Resume();
  WaitFor();
}

void Thread::SetName(const std::string& name) {
  const std::string shortName = name.substr(0, kMaxNameLength);
  pthread_setname_np(m_Thread.native_handle(), shortName.c_str());
}

bool Thread::RunOnIdleTimeOnly() {
  const sched_param parameters{};
  return pthread_setschedparam(m_Thread.native_handle(), SCHED_IDLE, &parameters) == 0;
}

}  // namespace maplink::platform
