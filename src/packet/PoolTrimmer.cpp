/*
 * Watches how many of the module pool's packets are out over windows of kWindowMs. When a window
 * ends with the pool past its start size and at most half of it out, the pool is shrunk and freed
 * memory goes back to the system. The first Tick only opens the first window.
 */
#include "packet/PoolTrimmer.h"

#include <algorithm>

#include "platform/Process.h"

namespace maplink {

PoolTrimmer::~PoolTrimmer() {
  MMORPG::MMORPGPacketPool* pool = MMORPG::ExistingPacketPool();
  if (pool == nullptr) return;
  if (pool->Shrink() > 0) platform::ReleaseFreeMemory();
}

void PoolTrimmer::Tick(uint32_t nowMs) {
  const int32_t out = MMORPG::GetCount();
  if (!m_Started) {
    m_Started = true;
    m_WindowStart = nowMs;
    m_WindowPeak = out;
    return;
  }
  m_WindowPeak = std::max(m_WindowPeak, out);
  // Unsigned subtraction, so a wrap of the tick between the window's start and now still gives the
  // time passed.
  if (nowMs - m_WindowStart < kWindowMs) return;
  MMORPG::MMORPGPacketPool* pool = MMORPG::ExistingPacketPool();
  // For example, a peak of 150 in a pool of 400 passes the half test, since 150 <= 200.
  if (pool != nullptr && pool->Count() > MMORPG::MMORPGPacketPool::kInitSize && m_WindowPeak <= pool->Count() / 2) {
    if (pool->Shrink(m_WindowPeak + MMORPG::MMORPGPacketPool::kGrowStep) > 0) platform::ReleaseFreeMemory();
  }
  // The next window starts from what is out now, not from the old peak.
  m_WindowStart = nowMs;
  m_WindowPeak = out;
}

uint32_t PoolTrimmer::MsUntilDue(uint32_t nowMs) const {
  if (!m_Started) return kWindowMs;
  const uint32_t passed = nowMs - m_WindowStart;
  return passed < kWindowMs ? kWindowMs - passed : 1;
}

}  // namespace maplink
