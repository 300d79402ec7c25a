/*
 * Gives the thread manager's record its SingleThread. The record owns the thread object, and the
 * thread's exit notification runs through OnThreadExit, which clears the pointer GetThread answers
 * and then passes the notice on to the caller's onExit.
 */
#include "threads/UserThread.h"

namespace maplink {

void UserThread::CreateThread(const std::string& name, ThreadFunc func, bool coInit,
                              const ThreadContext& context, ThreadExitFunc onExit) {
  m_OnExit = onExit;
  m_OwnedThread = std::make_unique<SingleThread>(name, coInit, func, context);
  // Set while the thread is still suspended, so the record hears of every normal end.
  m_OwnedThread->SetOnExit(ThreadExitFunc{&UserThread::OnThreadExit, this});
  m_Thread.store(m_OwnedThread.get(), std::memory_order_release);
}

void UserThread::EndThread() {
  if (m_OwnedThread) m_OwnedThread->EndAndWait();
}

void UserThread::EndThreadUnstarted() {
  if (m_OwnedThread) m_OwnedThread->TerminateAndWait();
}

void UserThread::OnThreadExit(void* record, int32_t threadIndex) {
  auto* self = static_cast<UserThread*>(record);
  // Cleared first, so GetThread already answers null while onExit runs.
  self->m_Thread.store(nullptr, std::memory_order_release);
  if (!self->m_OnExit.IsEmpty()) self->m_OnExit.Function(self->m_OnExit.Object, threadIndex);
}

}  // namespace maplink
