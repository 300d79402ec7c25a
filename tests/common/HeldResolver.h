#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/LastError.h"
#include "platform/NameResolver.h"
#include "platform/Socket.h"

namespace maplink::test {

// A name look-up that answers only when the test lets it: it fails with
// EHOSTUNREACH or gives the loopback address. Waits for every look-up it
// runs to leave before it goes.
class HeldResolver final : public platform::NameResolver {
 public:
  ~HeldResolver() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Released = true;
    m_Changed.notify_all();
    m_Changed.wait(lock, [this] { return m_Running == 0; });
  }

  bool Resolve(const char*, uint32_t& address) override {
    std::unique_lock<std::mutex> lock(m_Mutex);
    ++m_Running;
    ++m_Entered;
    m_Changed.notify_all();
    m_Changed.wait(lock, [this] { return m_Released; });
    --m_Running;
    m_Changed.notify_all();
    if (!m_Answer) {
      platform::SetLastError(EHOSTUNREACH);
      return false;
    }
    return platform::ParseDottedAddress("127.0.0.1", address);
  }

  // Waits until "count" look-ups have begun; false when they did not in time.
  bool WaitUntilEntered(int count = 1) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Entered >= count; });
  }
  void Release(bool answer) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Answer = answer;
    m_Released = true;
    m_Changed.notify_all();
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_Released = false;
  bool m_Answer = false;
  int m_Running = 0;
  int m_Entered = 0;
};

}  // namespace maplink::test
