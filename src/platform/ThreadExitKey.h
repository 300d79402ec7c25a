#pragma once

#include <atomic>

namespace maplink::platform {

// One pointer per thread, and a function the system calls with a thread's
// pointer when that thread ends. Deleting the key (the destructor) stops the
// calls: a thread that ends later calls nothing, so a module may be unloaded
// while threads that used the key live on; what those threads still point
// to is left to them.
//
// Threads: Get and Set on any thread, for the calling thread's pointer; the
// constructor and destructor by the owner.
class ThreadExitKey {
 public:
  using ExitFunction = void (*)(void* value);

  explicit ThreadExitKey(ExitFunction onThreadExit);
  ~ThreadExitKey();
  ThreadExitKey(const ThreadExitKey&) = delete;
  ThreadExitKey& operator=(const ThreadExitKey&) = delete;

  // The calling thread's pointer; null before Set, and once the key is gone.
  void* Get() const;
  // Sets the calling thread's pointer; false (and nothing kept) when the key
  // could not be made or is gone.
  bool Set(void* value);

 private:
  unsigned int m_Key = 0;
  std::atomic<bool> m_Alive{false};
};

}  // namespace maplink::platform
