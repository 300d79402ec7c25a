#include <gtest/gtest.h>

#include <vector>

#include "LogCapture.h"
#include "packet/MMORPGPacketPool.h"
#include "packet/PacketCounters.h"
#include "packet/PacketReserve.h"

namespace maplink::test {
namespace {

using MMORPG::MMORPGPacket;
using MMORPG::MMORPGPacketPool;
using MMORPG::PacketReserve;

// A pool with counters of its own, so the counts start at 0 in every test.
struct ReservePool {
  PacketCounters counters;
  MMORPGPacketPool pool{counters};
};

TEST(PacketReserveTest, CountsOnlyThePacketsItHandsOutWhateverTheBlockSizes) {
  LogCapture log;
  ReservePool fixture;
  const int32_t owned = fixture.pool.Count();
  std::vector<MMORPGPacket*> out;
  {
    PacketReserve reserve(&fixture.pool);
    // Blocks cut one after another, the host keeping every packet: a big
    // block leaves a big refill behind for the small one after it.
    for (const size_t block : {1u, 200u, 3u, 300u, 1u, 0u, 2u}) {
      for (size_t i = 0; i < block; ++i) {
        MMORPGPacket* packet = reserve.Take();
        ASSERT_NE(packet, nullptr);
        EXPECT_TRUE(packet->m_InUse);
        out.push_back(packet);
        ASSERT_EQ(fixture.counters.GetCount(), static_cast<int32_t>(out.size()))
            << "a packet waiting in the reserve is not out";
      }
      reserve.GiveBackRest();
      EXPECT_EQ(reserve.Size(), 0u);
      EXPECT_EQ(fixture.pool.EmptyCount(), fixture.pool.Count() - static_cast<int32_t>(out.size()))
          << "what the block did not use is free again";
    }
    // Left in the reserve when it goes: given back, not counted.
    out.push_back(reserve.Take());
    EXPECT_GT(reserve.Size(), 0u);
  }
  EXPECT_EQ(fixture.counters.GetCount(), static_cast<int32_t>(out.size()));
  EXPECT_EQ(fixture.pool.EmptyCount(), fixture.pool.Count() - static_cast<int32_t>(out.size()));
  EXPECT_EQ(fixture.counters.GetMaxCount(), static_cast<int32_t>(out.size()))
      << "the host kept every packet: the peak is what it holds";

  for (MMORPGPacket* packet : out) fixture.pool.Free(packet);
  EXPECT_EQ(fixture.counters.GetCount(), 0);
  EXPECT_EQ(fixture.pool.EmptyCount(), fixture.pool.Count());
  EXPECT_GE(fixture.pool.Count(), owned);
  EXPECT_FALSE(log.Contains(LogLevel::Error, "MMORPGPacketPool")) << "every give-back was accepted";
}

}  // namespace
}  // namespace maplink::test
