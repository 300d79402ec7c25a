#include "platform/NameLookUp.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/LastError.h"

namespace maplink::platform {

namespace {

// What the look-up thread and the waiting caller share: the answer is
// written under the lock before the wake-up is signalled.
struct Answer {
  Wakeup answered;
  std::mutex lock;
  bool resolved = false;
  uint32_t address = 0;
  uint32_t error = 0;
};

// The look-up threads still running. The module's unload waits for them,
// so none is left running code that has gone.
class RunningLookUps {
 public:
  ~RunningLookUps() {
    for (int running = m_Count.load(); running != 0; running = m_Count.load()) m_Count.wait(running);
  }
  void Begin() { m_Count.fetch_add(1); }
  void End() {
    m_Count.fetch_sub(1);
    m_Count.notify_all();
  }

 private:
  std::atomic<int> m_Count{0};
};

RunningLookUps g_RunningLookUps;

}  // namespace

NameLookUp::Outcome NameLookUp::Run(NameResolver& resolver, const std::string& host, int32_t timeoutMilliseconds,
                                    const Wakeup& stop, uint32_t& address) {
  auto answer = std::make_shared<Answer>();
  g_RunningLookUps.Begin();
  std::thread([&resolver, host, answer] {
    uint32_t found = 0;
    const bool resolved = resolver.Resolve(host.c_str(), found);
    const uint32_t error = resolved ? 0 : GetLastError();
    {
      const std::lock_guard lock(answer->lock);
      answer->resolved = resolved;
      answer->address = found;
      answer->error = error;
    }
    answer->answered.Signal();
    g_RunningLookUps.End();
  }).detach();

  switch (WaitForEither(answer->answered, stop, timeoutMilliseconds)) {
    case WokenBy::First:
      break;
    case WokenBy::Second:
      return Outcome::Stopped;
    case WokenBy::Nothing:
      return Outcome::TimedOut;
  }
  const std::lock_guard lock(answer->lock);
  if (!answer->resolved) {
    SetLastError(answer->error);
    return Outcome::Failed;
  }
  address = answer->address;
  return Outcome::Resolved;
}

}  // namespace maplink::platform
