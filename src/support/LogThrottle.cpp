#include "support/LogThrottle.h"

#include "support/TextFormat.h"

namespace maplink {

LogThrottle::LogThrottle(uint32_t burst, uint32_t intervalMs, const platform::Clock& clock)
    : m_Burst(burst), m_IntervalMs(intervalMs), m_Clock(clock) {}

bool LogThrottle::Admit(uint32_t& folded) {
  // Read under the lock, and never taken as older than the last reading
  // seen: an older one (a coarse clock read on another core) would
  // otherwise look like a jump of almost 2^32 ms and start a new burst.
  platform::MutexLock lock(m_Mutex);
  uint32_t now = m_Clock.NowMs();
  if (m_Seen && static_cast<int32_t>(now - m_LastSeen) < 0) now = m_LastSeen;
  if (m_Seen && now - m_LastSeen >= m_IntervalMs) m_WrittenInRun = 0;
  m_Seen = true;
  m_LastSeen = now;
  if (m_WrittenInRun < m_Burst || now - m_LastWritten >= m_IntervalMs) {
    folded = m_Folded;
    m_Folded = 0;
    ++m_WrittenInRun;
    m_LastWritten = now;
    return true;
  }
  ++m_Folded;
  return false;
}

std::string FoldedSuffix(uint32_t folded) {
  return folded > 0 ? FormatText(" (%u more folded)", folded) : std::string();
}

}  // namespace maplink
