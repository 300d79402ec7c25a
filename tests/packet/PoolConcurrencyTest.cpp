// Threads taking and giving back pooled packets at once.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "common/PoolChecks.h"
#include "common/Watchdog.h"
#include "packet/MMORPGPacketPool.h"
#include "packet/PacketCache.h"
#include "packet/PacketCounters.h"

namespace maplink::test {
namespace {

using MMORPG::MMORPGPacket;
using MMORPG::MMORPGPacketPool;

// Runs body(index) on `count` threads and joins them; a run that does not end
// within a generous bound fails the test program instead of hanging it.
void RunThreads(int count, const std::function<void(int)>& body) {
  Watchdog watchdog(std::chrono::seconds(300), "pool threads");
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
  for (std::thread& thread : threads) thread.join();
}

TEST(PoolConcurrencyTest, FourThreadsTakeAndGiveBackAMillionPacketsAndNoneIsLentTwice) {
  constexpr int kThreads = 4;
  constexpr int kPairsEach = 250'000;
  constexpr int kWindow = 8;  // packets a thread holds at once
  MMORPG::GetPacketPool();
  const int32_t countBefore = MMORPG::GetCount();
  std::atomic<int> lentTwice{0};
  std::atomic<int> nulls{0};

  RunThreads(kThreads, [&](int index) {
    // Each holder marks the packets it holds; a packet lent to two threads at
    // once shows another's mark (and is a data race for ThreadSanitizer).
    const int mark = index + 1;
    std::vector<MMORPGPacket*> held;
    for (int done = 0; done < kPairsEach;) {
      for (int i = 0; i < kWindow && done + i < kPairsEach; ++i) {
        MMORPGPacket* packet = MMORPGPacket::Alloc();
        if (packet == nullptr) {
          nulls.fetch_add(1);
          continue;
        }
        if (!packet->m_InUse || packet->m_ValueA != 0) lentTwice.fetch_add(1);
        packet->m_ValueA = mark;
        held.push_back(packet);
      }
      for (MMORPGPacket* packet : held) {
        if (packet->m_ValueA != mark) lentTwice.fetch_add(1);
        MMORPGPacket::Free(packet);
        ++done;
      }
      held.clear();
    }
  });

  EXPECT_EQ(lentTwice.load(), 0);
  EXPECT_EQ(nulls.load(), 0);
  EXPECT_EQ(MMORPG::GetCount(), countBefore);
  EXPECT_GE(MMORPG::GetMaxCount(), countBefore + kWindow);
  EXPECT_LE(MMORPG::GetMaxCount(), countBefore + kThreads * kWindow);
}

TEST(PoolConcurrencyTest, TwoThreadsGivingBackOnePacketAtOnceQueueItOnce) {
  constexpr int kRounds = 2000;
  // Each giver uses Free or FreeMany; both go through the giver's cache.
  struct Case {
    const char* name;
    bool firstGivesMany;
    bool secondGivesMany;
  };
  const Case cases[] = {{"Free and Free", false, false}, {"Free and FreeMany", false, true}};
  for (const Case& givers : cases) {
    SCOPED_TRACE(givers.name);
    PacketCounters counters;
    MMORPGPacketPool pool(counters);
    LogCapture capture;
    MMORPGPacket* packet = nullptr;
    std::barrier sync(3);

    RunThreads(3, [&](int index) {
      const bool givesMany = index == 1 ? givers.firstGivesMany : givers.secondGivesMany;
      for (int round = 0; round < kRounds; ++round) {
        if (index == 0) packet = pool.Alloc();
        sync.arrive_and_wait();  // the packet is out
        if (index != 0 && givesMany) pool.FreeMany({packet});
        if (index != 0 && !givesMany) pool.Free(packet);
        sync.arrive_and_wait();  // both give-backs are done
      }
    });

    EXPECT_EQ(capture.Count(LogLevel::Error, "MMORPGPacketPool::Free  MMORPGPacket * pack is Not Used"), kRounds);
    EXPECT_EQ(capture.Lines().size(), static_cast<size_t>(kRounds));
    EXPECT_EQ(counters.GetCount(), 0);
    EXPECT_EQ(counters.GetMaxCount(), 1);
    EXPECT_EQ(pool.EmptyCount(), pool.Count());
    ExpectEveryFreePacketTakenOnce(pool);
  }
}

// Threads that end with packets in their caches: the packets go back to the
// shared list, free, and the counts stay exact.
TEST(PoolConcurrencyTest, ThreadsThatEndHoldingCachedPacketsGiveThemBack) {
  constexpr int kThreads = 4;
  struct Case {
    const char* name;
    int held;        // packets each thread takes at once
    bool crossOver;  // each thread gives back what its neighbour took
  };
  const Case cases[] = {
      {"fewer than a cache holds", static_cast<int>(PacketCache::kCapacity / 3), false},
      {"more than a cache holds", static_cast<int>(PacketCache::kCapacity * 3 + 5), false},
      {"given back by another thread", static_cast<int>(PacketCache::kCapacity + 7), true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PacketCounters counters;
    MMORPGPacketPool pool(counters);
    std::vector<std::vector<MMORPGPacket*>> taken(kThreads);
    std::barrier allTaken(kThreads);

    RunThreads(kThreads, [&](int index) {
      for (int i = 0; i < test.held; ++i) taken[index].push_back(pool.Alloc());
      allTaken.arrive_and_wait();
      const int giver = test.crossOver ? (index + 1) % kThreads : index;
      for (MMORPGPacket* packet : taken[giver]) pool.Free(packet);
    });

    EXPECT_EQ(counters.GetCount(), 0);
    EXPECT_EQ(counters.GetMaxCount(), kThreads * test.held);
    EXPECT_EQ(pool.Count(), MMORPGPacketPool::kInitSize);
    EXPECT_EQ(pool.EmptyCount(), pool.Count());
    ExpectEveryFreePacketTakenOnce(pool);
  }
}

// Many threads take and give back at random, handing some packets to the
// next thread: no packet is lent twice, and every count comes back.
TEST(PoolConcurrencyTest, AStormOfThreadsTakingHereAndGivingBackThereKeepsTheCountsExact) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20'000;
  constexpr int kMostHeld = 40;
  PacketCounters counters;
  MMORPGPacketPool pool(counters);
  std::atomic<int> lentTwice{0};
  std::vector<std::mutex> inboxLocks(kThreads);
  std::vector<std::vector<MMORPGPacket*>> inboxes(kThreads);

  RunThreads(kThreads, [&](int index) {
    uint32_t random = 2463534242u + static_cast<uint32_t>(index);
    const auto next = [&random] {
      random ^= random << 13;
      random ^= random >> 17;
      random ^= random << 5;
      return random;
    };
    const int mark = index + 1;
    std::vector<MMORPGPacket*> held;
    for (int round = 0; round < kRounds; ++round) {
      const int wanted = static_cast<int>(next() % kMostHeld);
      while (static_cast<int>(held.size()) < wanted) {
        MMORPGPacket* packet = pool.Alloc();
        if (packet->m_ValueA != 0) lentTwice.fetch_add(1);
        packet->m_ValueA = mark;
        held.push_back(packet);
      }
      std::vector<MMORPGPacket*> handedOver;
      while (static_cast<int>(held.size()) > wanted / 2) {
        MMORPGPacket* packet = held.back();
        held.pop_back();
        if (packet->m_ValueA != mark) lentTwice.fetch_add(1);
        if (next() % 2 == 0) {
          pool.Free(packet);
        } else {
          packet->m_ValueA = 0;  // the next thread gives it back
          handedOver.push_back(packet);
        }
      }
      {
        std::lock_guard<std::mutex> lock(inboxLocks[(index + 1) % kThreads]);
        auto& inbox = inboxes[(index + 1) % kThreads];
        if (inbox.size() < static_cast<size_t>(kMostHeld)) {
          inbox.insert(inbox.end(), handedOver.begin(), handedOver.end());
          handedOver.clear();
        }
      }
      pool.FreeMany(handedOver);  // the next thread lags behind
      std::vector<MMORPGPacket*> received;
      {
        std::lock_guard<std::mutex> lock(inboxLocks[index]);
        received.swap(inboxes[index]);
      }
      if (next() % 2 == 0) {
        pool.FreeMany(received);
      } else {
        for (MMORPGPacket* packet : received) pool.Free(packet);
      }
    }
    pool.FreeMany(held);
  });
  for (auto& inbox : inboxes) pool.FreeMany(inbox);

  EXPECT_EQ(lentTwice.load(), 0);
  EXPECT_EQ(counters.GetCount(), 0);
  EXPECT_GE(counters.GetMaxCount(), kMostHeld / 2);
  // Each thread holds fewer than kMostHeld, and its inbox fewer than
  // kMostHeld plus one round's hand-over.
  EXPECT_LE(counters.GetMaxCount(), kThreads * 3 * kMostHeld);
  EXPECT_EQ(pool.EmptyCount(), pool.Count());
  ExpectEveryFreePacketTakenOnce(pool);
}

// Shrink gives back the calling thread's cache and destroys only packets on
// the shared list: another thread's cached packets stay whole and free.
TEST(PoolConcurrencyTest, ShrinkLeavesThePacketsInAnotherThreadsCacheAlone) {
  PacketCounters counters;
  MMORPGPacketPool pool(counters);
  std::barrier step(2);
  std::thread holder([&] {
    std::vector<MMORPGPacket*> taken;
    for (int i = 0; i < 10; ++i) taken.push_back(pool.Alloc());
    for (MMORPGPacket* packet : taken) pool.Free(packet);  // they wait in this thread's cache
    step.arrive_and_wait();                                // the pool shrinks
    step.arrive_and_wait();
    for (int i = 0; i < 10; ++i) taken[static_cast<size_t>(i)] = pool.Alloc();
    for (MMORPGPacket* packet : taken) {
      packet->ReadData("still whole", 11);  // a destroyed packet is a fault for ASan
      pool.Free(packet);
    }
  });
  step.arrive_and_wait();
  std::vector<MMORPGPacket*> grown;
  for (int i = 0; i < 7000; ++i) grown.push_back(pool.Alloc());
  pool.FreeMany(grown);
  const int32_t grownCount = pool.Count();
  EXPECT_GT(grownCount, 7000);
  EXPECT_EQ(pool.Shrink(), grownCount - MMORPGPacketPool::kInitSize);
  EXPECT_EQ(pool.Count(), MMORPGPacketPool::kInitSize);
  EXPECT_EQ(pool.EmptyCount(), MMORPGPacketPool::kInitSize);
  step.arrive_and_wait();
  holder.join();

  EXPECT_EQ(counters.GetCount(), 0);
  EXPECT_EQ(pool.EmptyCount(), pool.Count());
  ExpectEveryFreePacketTakenOnce(pool);
}

// A pool may go while threads that used it live on; they end later, or use
// a new pool (perhaps at the same address), without harm to either.
TEST(PoolConcurrencyTest, ThreadsOutliveAPoolAndUseTheNextOne) {
  PacketCounters counters;
  auto pool = std::make_unique<MMORPGPacketPool>(counters);
  std::barrier step(2);
  std::thread user([&] {
    for (int i = 0; i < 10; ++i) pool->Free(pool->Alloc());  // the cache holds packets
    step.arrive_and_wait();                                  // the pool goes
    step.arrive_and_wait();                                  // a new pool is there
    std::vector<MMORPGPacket*> taken;
    for (size_t i = 0; i < PacketCache::kCapacity * 2; ++i) taken.push_back(pool->Alloc());
    for (MMORPGPacket* packet : taken) pool->Free(packet);
  });
  step.arrive_and_wait();
  pool.reset();
  pool = std::make_unique<MMORPGPacketPool>(counters);
  step.arrive_and_wait();
  user.join();

  EXPECT_EQ(counters.GetCount(), 0);
  EXPECT_EQ(pool->Count(), MMORPGPacketPool::kInitSize);
  EXPECT_EQ(pool->EmptyCount(), pool->Count());
  ExpectEveryFreePacketTakenOnce(*pool);
}

}  // namespace
}  // namespace maplink::test
