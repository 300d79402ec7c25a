#include "support/ConcurrentRateCounter.h"

namespace maplink {

ConcurrentRateCounter::ConcurrentRateCounter(uint32_t interval, const platform::Clock& clock)
    : m_Interval(interval), m_Clock(clock) {}

void ConcurrentRateCounter::AddEvent() {
  m_WindowCount.fetch_add(1, std::memory_order_relaxed);
  Update();
}

int32_t ConcurrentRateCounter::GetRate() {
  Update();
  return m_Rate.load(std::memory_order_relaxed);
}

void ConcurrentRateCounter::Update() {
  const uint32_t now = m_Clock.NowMs();
  const auto isDue = [&](uint32_t start) {
    if (start == 0) return true;
    const uint32_t elapsed = now - start;
    return elapsed != 0 && elapsed >= m_Interval;
  };
  if (!isDue(m_WindowStart.load(std::memory_order_acquire))) return;

  platform::MutexLock lock(m_CloseLock);
  uint32_t start = m_WindowStart.load(std::memory_order_relaxed);
  if (!isDue(start)) return;  // another thread closed it meanwhile
  if (start == 0) {
    // Opening the first window drops the counts of the call that opens it.
    start = now;
    m_WindowStart.store(start, std::memory_order_release);
    m_WindowCount.store(0, std::memory_order_relaxed);
    if (!isDue(start)) return;
  }
  const uint32_t elapsed = now - start;
  // In 64 bits: count × interval overflows 32 bits from about 4.3 million
  // counts in a 1000 ms window.
  const uint64_t count = m_WindowCount.exchange(0, std::memory_order_relaxed);
  m_Rate.store(static_cast<int32_t>(count * m_Interval / elapsed), std::memory_order_relaxed);
  m_WindowStart.store(m_Clock.NowMs(), std::memory_order_release);
}

}  // namespace maplink
