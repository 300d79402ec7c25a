#pragma once

#include <atomic>
#include <thread>

#include "platform/ThreadAnnotations.h"

namespace maplink::platform {

// A lock for holds of a few instructions that never block, taken on a hot
// path where the holder is nearly always alone: taking and leaving it cost
// one atomic exchange and one store, against a mutex's two read-modify-
// writes and calls. A thread that finds it held yields until it is free.
class CAPABILITY("mutex") SpinLock {
 public:
  SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock() ACQUIRE() {
    while (m_Held.exchange(true, std::memory_order_acquire)) {
      while (m_Held.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() RELEASE() { m_Held.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> m_Held{false};
};

// Holds a SpinLock for the span of its own life.
class SCOPED_CAPABILITY SpinLockHold {
 public:
  [[nodiscard]] explicit SpinLockHold(SpinLock& lock) ACQUIRE(lock) : m_Lock(lock) { m_Lock.lock(); }
  ~SpinLockHold() RELEASE() { m_Lock.unlock(); }
  SpinLockHold(const SpinLockHold&) = delete;
  SpinLockHold& operator=(const SpinLockHold&) = delete;

 private:
  SpinLock& m_Lock;
};

}  // namespace maplink::platform
