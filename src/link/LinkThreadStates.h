#pragma once

#include <atomic>

namespace maplink {

// Whether each of the link's two worker threads has begun running and
// whether it has ended. Each worker marks itself; any thread reads.
class LinkThreadStates {
 public:
  enum Worker { kSend = 0, kRecv = 1 };

  // Cheap enough for every run of a worker's function.
  void MarkBegun(Worker worker) {
    if (!m_Begun[worker].load(std::memory_order_relaxed)) m_Begun[worker].store(true);
  }
  void MarkEnded(Worker worker) { m_Ended[worker].store(true); }
  // Both have begun and neither has ended.
  bool AreRunning() const {
    return m_Begun[kSend].load() && m_Begun[kRecv].load() && !m_Ended[kSend].load() && !m_Ended[kRecv].load();
  }

 private:
  std::atomic<bool> m_Begun[2] = {false, false};
  std::atomic<bool> m_Ended[2] = {false, false};
};

}  // namespace maplink
