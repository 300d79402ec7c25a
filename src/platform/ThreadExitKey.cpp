/*
 * Wraps a POSIX thread-specific key; m_Alive is set only after the key is created and cleared once
 * by the destructor, and Get and Set check it before touching the key.
 */
#include "platform/ThreadExitKey.h"

#include <pthread.h>

namespace maplink::platform {

static_assert(sizeof(pthread_key_t) <= sizeof(unsigned int));

ThreadExitKey::ThreadExitKey(ExitFunction onThreadExit) {
  pthread_key_t key{};
  if (pthread_key_create(&key, onThreadExit) != 0) return;
  m_Key = key;
  m_Alive.store(true, std::memory_order_release);
}

ThreadExitKey::~ThreadExitKey() {
  // The exchange deletes the key at most once, and only when its creation succeeded.
  if (m_Alive.exchange(false, std::memory_order_acq_rel)) pthread_key_delete(m_Key);
}

void* ThreadExitKey::Get() const {
  if (!m_Alive.load(std::memory_order_acquire)) return nullptr;
  return pthread_getspecific(m_Key);
}

bool ThreadExitKey::Set(void* value) {
  if (!m_Alive.load(std::memory_order_acquire)) return false;
  return pthread_setspecific(m_Key, value) == 0;
}

}  // namespace maplink::platform
