#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "packet/MMORPGPacketPool.h"

namespace maplink::test {

// Every free packet of pool is queued once and none is stranded in the cache
// of a thread that has ended: taking as many as are free, on this thread,
// yields that many distinct packets without growing the pool.
inline void ExpectEveryFreePacketTakenOnce(MMORPG::MMORPGPacketPool& pool) {
  const int32_t owned = pool.Count();
  const int32_t freeCount = pool.EmptyCount();
  std::vector<MMORPG::MMORPGPacket*> taken;
  for (int32_t i = 0; i < freeCount; ++i) taken.push_back(pool.Alloc());
  EXPECT_EQ(std::set<MMORPG::MMORPGPacket*>(taken.begin(), taken.end()).size(), static_cast<size_t>(freeCount));
  EXPECT_EQ(pool.Count(), owned) << "a packet was free only in name";
  pool.FreeMany(taken);
}

}  // namespace maplink::test
