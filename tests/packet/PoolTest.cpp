/*
 * Pins down how the packet pooling layer behaves: AAutoQueue's stack of free elements, its growth
 * and out-of-memory handling, AIndexList's keyed ownership, MMORPGPacketPool built on those with
 * its counters, the module-wide pool reached through MMORPG functions, shrinking and the
 * PoolTrimmer that shrinks over time windows, and PacketCache refills. Most tests build their own
 * queue, list, pool or cache. The ModulePoolTest and PoolTrimmerTest cases share the one module
 * pool, so they compare against counts read beforehand or against kInitSize. LogCapture collects
 * log lines so each misuse path is checked by its exact error text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "packet/AAutoQueue.h"
#include "packet/AIndexList.h"
#include "packet/MMORPGPacketPool.h"
#include "packet/PacketCache.h"
#include "packet/PacketCounters.h"
#include "packet/PoolTrimmer.h"

namespace maplink::test {
namespace {

using MMORPG::MMORPGPacket;
using MMORPG::MMORPGPacket_Stack;
using MMORPG::MMORPGPacketPool;

// The element type the queue tests pool; its id is set by CountingFactory and read back by
// TakeIds.
struct Item {
  int id;
};

// Numbers the items it makes 1, 2, 3 …; after `limit` items it fails the way
// the `how` says, as an exhausted memory would.
struct CountingFactory {
  // kThrow throws std::bad_alloc and kNull returns nullptr; the out-of-memory test runs both and
  // expects the same queue state from each.
  enum How { kThrow, kNull };
  int made = 0;
  // Large enough to never be reached by default; tests lower it to cut off creation and raise it
  // again to restore memory.
  int limit = 1 << 30;
  How how = kThrow;

  // The factory captures this, so the CountingFactory must outlive every queue built from it; made
  // is shared, so ids keep counting across Init, Grow and queues.
  AAutoQueue<Item>::ElementFactory Make() {
    return [this]() -> std::unique_ptr<Item> {
      // The limit is checked before made is incremented, so a failed call uses up no id: after 3
      // made and some failures, the next success is still 4.
      if (made >= limit) {
        if (how == kThrow) throw std::bad_alloc();
        return nullptr;
      }
      return std::make_unique<Item>(Item{++made});
    };
  }
};

// Records 0 for a null take, so a failed Alloc shows up as a 0 in the expected vector instead of a
// crash.
std::vector<int> TakeIds(AAutoQueue<Item>& queue, int count) {
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) {
    Item* item = queue.Alloc();
    ids.push_back(item == nullptr ? 0 : item->id);
  }
  return ids;
}

TEST(AAutoQueueTest, HandsOutNewElementsInCreationOrderAndGivenBackOnesLastInFirstOut) {
  CountingFactory factory;
  AAutoQueue<Item> queue(factory.Make());
  // Creates ids 1 to 4 up front, all free.
  queue.Init(4);
  EXPECT_EQ(queue.Count(), 4);
  EXPECT_EQ(queue.EmptyCount(), 4);

  Item* a = queue.Alloc();
  Item* b = queue.Alloc();
  EXPECT_EQ(a->id, 1);
  EXPECT_EQ(b->id, 2);
  queue.Free(a);
  queue.Free(b);
  // a then b were given back, so b lies on top and comes out first.
  EXPECT_EQ(queue.Alloc(), b);
  EXPECT_EQ(queue.Alloc(), a);
  // With the reused ones gone, the fresh elements continue in creation order.
  EXPECT_EQ(TakeIds(queue, 2), (std::vector<int>{3, 4}));
  EXPECT_EQ(queue.EmptyCount(), 0);
  // GetEmpty on an empty queue answers null without growing, unlike Alloc.
  EXPECT_EQ(queue.GetEmpty(), nullptr);
}

TEST(AAutoQueueTest, ATakeFromAnEmptyQueueGrowsByTheGrowStep) {
  CountingFactory factory;
  AAutoQueue<Item> queue(factory.Make());
  queue.Init(2);
  queue.SetGrowStep(3);
  // The first two takes use ids 1 and 2; the third finds the queue empty, grows by 3 (ids 3, 4, 5)
  // and hands out 3, leaving Count 5 and 2 free.
  EXPECT_EQ(TakeIds(queue, 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(queue.Count(), 5);
  EXPECT_EQ(queue.EmptyCount(), 2);

  // Grown elements wait behind the free ones.
  Item* given = queue.Alloc();
  queue.Free(given);
  // The given-back element (4) is on top with 5 below it; Grow(2) creates 6 and 7 beneath them, so
  // the takes read 4, 5, 6, 7.
  queue.Grow(2);
  EXPECT_EQ(TakeIds(queue, 4), (std::vector<int>{4, 5, 6, 7}));
}

TEST(AAutoQueueTest, InitStartsOverWithNewElements) {
  CountingFactory factory;
  AAutoQueue<Item> queue(factory.Make());
  queue.Init(3);
  queue.Init(2);
  EXPECT_EQ(queue.Count(), 2);
  // The second Init drops the three elements of the first and creates two new ones, which the
  // factory numbers 4 and 5.
  EXPECT_EQ(TakeIds(queue, 2), (std::vector<int>{4, 5}));
}

TEST(AAutoQueueTest, MoreFreeThanOwnedIsLoggedOnGiveBackAndOnTake) {
  CountingFactory factory;
  AAutoQueue<Item> queue(factory.Make());
  queue.Init(2);
  Item* item = queue.Alloc();
  queue.Free(item);
  LogCapture capture;
  // A second give-back of an element already free is still queued, making 3 free of 2 owned, and
  // is logged.
  queue.Free(item);
  EXPECT_EQ(capture.Texts(LogLevel::Error), std::vector<std::string>{"Free Error : EmptyCount(3) > Count(2)"});
  capture.Clear();
  // The take still hands out the element on top but logs that the free count exceeds the owned
  // count.
  EXPECT_EQ(queue.Alloc(), item);
  EXPECT_EQ(capture.Texts(LogLevel::Error),
            std::vector<std::string>{" AAutoQueue<T>::GetEmpty EmptyCount(3)<0 || EmptyCount() > Count(2)"});
}

TEST(AAutoQueueTest, AGiveBackTheHookRefusesIsNotQueued) {
  CountingFactory factory;
  AAutoQueue<Item> queue(factory.Make());
  queue.Init(1);
  Item* item = queue.Alloc();
  // When the hook answers false, Free returns false and the element stays out of the free list.
  EXPECT_FALSE(queue.Free(item, [](Item*) { return false; }));
  EXPECT_EQ(queue.EmptyCount(), 0);
  EXPECT_TRUE(queue.Free(item, [](Item*) { return true; }));
  EXPECT_EQ(queue.EmptyCount(), 1);
}

TEST(AAutoQueueTest, WhenMemoryRunsOutOnlyTheElementsMadeAreQueuedAndATakeAnswersNull) {
  for (const auto how : {CountingFactory::kThrow, CountingFactory::kNull}) {
    SCOPED_TRACE(how == CountingFactory::kThrow ? "factory throws" : "factory answers null");
    CountingFactory factory;
    factory.limit = 3;
    factory.how = how;
    AAutoQueue<Item> queue(factory.Make());
    LogCapture capture;
    // Creation stops at the third element; the queue keeps the three it has and logs one line
    // naming 3 of 5.
    queue.Init(5);
    EXPECT_EQ(queue.Count(), 3);
    EXPECT_EQ(queue.EmptyCount(), 3);
    EXPECT_EQ(capture.Texts(LogLevel::Error),
              std::vector<std::string>{"AAutoQueue<T> out of memory: 3 of 5 elements created"});

    // The fourth take finds the queue empty and grows by the default step, whose size the log line
    // gives as 1000; the factory fails at once, so the take answers null.
    EXPECT_EQ(TakeIds(queue, 4), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "AAutoQueue<T> out of memory: 0 of 1000 elements created"));
    // A failed growth leaves Count as it was.
    EXPECT_EQ(queue.Count(), 3);
    EXPECT_EQ(queue.EmptyCount(), 0);

    // Memory is back: the next take grows again.
    factory.limit = 1 << 30;
    // Once memory is back the next take grows again, and the id is 4 because failed calls never
    // advanced made.
    EXPECT_EQ(TakeIds(queue, 1), std::vector<int>{4});
  }
}

TEST(AAutoQueueTest, AllocationTrackingCountsTakesAndGiveBacks) {
  CountingFactory factory;
  AAutoQueue<Item> queue(factory.Make());
  // Tracking is switched on before Init, so every element Init creates has a record keyed by its
  // address.
  queue.SetAllocCount(true);
  queue.Init(1);
  Item* item = queue.Alloc();
  tagAllocCount record;
  ASSERT_TRUE(queue.GetAllocCount(item, record));
  // m_Element holds the element's address as an integer.
  EXPECT_EQ(record.m_Element, reinterpret_cast<uintptr_t>(item));
  EXPECT_EQ(record.m_AllocTimes, 1);
  EXPECT_EQ(record.m_Used, 1);
  queue.Free(item);
  ASSERT_TRUE(queue.GetAllocCount(item, record));
  EXPECT_EQ(record.m_FreeTimes, 1);
  EXPECT_EQ(record.m_Used, 0);

  LogCapture capture;
  // Giving back an element that is already free logs a FreeAllocCounter error.
  queue.Free(item);
  EXPECT_TRUE(capture.Contains(LogLevel::Error, "AAutoQueue<T>::FreeAllocCounter Error"));

  AAutoQueue<Item> untracked(factory.Make());
  untracked.Init(1);
  // Tracking switched on after Init finds no record for elements Init made, so the take logs an
  // AllocCounter error and GetAllocCount fails.
  untracked.SetAllocCount(true);
  Item* unrecorded = untracked.Alloc();
  EXPECT_FALSE(untracked.GetAllocCount(unrecorded, record));
  EXPECT_TRUE(capture.Contains(LogLevel::Error, "AAutoQueue<T>::AllocCounter Error"));
}

struct Counted {
  // Holds a reference to the test's counter and bumps it on destruction, so the test can count
  // deletions.
  explicit Counted(int& destroyed) : m_Destroyed(destroyed) {}
  ~Counted() { ++m_Destroyed; }
  int& m_Destroyed;
};

TEST(AIndexListTest, KeepsKeysInOrderRefusesDuplicatesAndDeletesOwnedValues) {
  int destroyed = 0;
  {
    // Passing true makes the list delete its values when it is destroyed.
    AIndexList<Counted> list(true);
    auto* three = new Counted(destroyed);
    auto* one = new Counted(destroyed);
    EXPECT_TRUE(list.AddEx(3, three));
    EXPECT_TRUE(list.AddEx(1, one));
    Counted duplicate(destroyed);
    // Key 3 is already present, so the add is refused and the stack object is not taken in.
    EXPECT_FALSE(list.AddEx(3, &duplicate));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.Find(1), one);
    EXPECT_EQ(list.Find(3), three);
    EXPECT_EQ(list.Find(2), nullptr);
  }
  EXPECT_EQ(destroyed, 3);  // the two owned values and the refused one on the stack

  Counted kept(destroyed);
  {
    // Passing false leaves values with their owner; destroying the list deletes nothing, so the
    // count stays 3.
    AIndexList<Counted> borrowed(false);
    borrowed.AddEx(7, &kept);
  }
  EXPECT_EQ(destroyed, 3);
}

// A pool with counters of its own, so every test sees exact counts.
class PoolTest : public ::testing::Test {
 protected:
  // Each test gets fresh counters, passed to its pool by reference, so counts never mix with the
  // module pool's.
  PacketCounters counters;
};

TEST_F(PoolTest, StartsWith5000FreePacketsAndSaysSo) {
  LogCapture capture;
  // The constructor fills the pool with 5000 free packets and logs it at Info level.
  MMORPGPacketPool pool(counters);
  EXPECT_EQ(capture.Texts(LogLevel::Info), std::vector<std::string>{"Init PacketPool Size = 5000"});
  EXPECT_EQ(pool.Count(), 5000);
  EXPECT_EQ(pool.EmptyCount(), 5000);
  EXPECT_EQ(counters.GetCount(), 0);
}

TEST_F(PoolTest, The5001stTakeGrowsBy500AndTheCountersFollow) {
  MMORPGPacketPool pool(counters);
  std::vector<MMORPGPacket*> taken;
  // Takes 1 to 5000 empty the start set; the 5001st grows by 500, so 5500 are owned and 499 free.
  for (int i = 0; i < 5001; ++i) taken.push_back(pool.Alloc());
  EXPECT_EQ(pool.Count(), 5500);
  EXPECT_EQ(pool.EmptyCount(), 499);
  EXPECT_EQ(counters.GetCount(), 5001);
  EXPECT_EQ(counters.GetMaxCount(), 5001);
  // All 5001 pointers are distinct.
  EXPECT_EQ(std::set<MMORPGPacket*>(taken.begin(), taken.end()).size(), 5001u);

  for (MMORPGPacket* packet : taken) pool.Free(packet);
  EXPECT_EQ(pool.EmptyCount(), 5500);
  EXPECT_EQ(counters.GetCount(), 0);
  // GetMaxCount keeps the peak after everything comes back.
  EXPECT_EQ(counters.GetMaxCount(), 5001);
}

TEST_F(PoolTest, ReuseIsLastInFirstOut) {
  MMORPGPacketPool pool(counters);
  MMORPGPacket* a = pool.Alloc();
  MMORPGPacket* b = pool.Alloc();
  pool.Free(a);
  pool.Free(b);
  EXPECT_EQ(pool.Alloc(), b);
  EXPECT_EQ(pool.Alloc(), a);
}

TEST_F(PoolTest, ATakenPacketIsInUseAndAGivenBackOneIsResetKeepingItsHeader) {
  MMORPGPacketPool pool(counters);
  MMORPGPacket* packet = pool.Alloc();
  EXPECT_TRUE(packet->m_InUse);
  EXPECT_EQ(packet->GetDataLen(), 0);
  // After give-back and retake, the session id in the header survives while the body length,
  // m_ValueA and m_NoHead are reset.
  packet->SetSessionID(42);
  packet->ReadData("body", 4);
  packet->m_ValueA = 7;
  packet->m_NoHead = true;
  pool.Free(packet);
  // Free clears m_InUse.
  EXPECT_FALSE(packet->m_InUse);

  ASSERT_EQ(pool.Alloc(), packet);
  EXPECT_EQ(packet->GetHead()->SessionID, 42u);
  EXPECT_EQ(packet->GetDataLen(), 0);
  EXPECT_EQ(packet->m_ValueA, 0);
  EXPECT_FALSE(packet->m_NoHead);
}

TEST_F(PoolTest, ThePeakIsTheMostPacketsEverOut) {
  MMORPGPacketPool pool(counters);
  MMORPGPacket* taken[3] = {pool.Alloc(), pool.Alloc(), pool.Alloc()};
  for (MMORPGPacket* packet : taken) pool.Free(packet);
  pool.Free(pool.Alloc());
  EXPECT_EQ(counters.GetCount(), 0);
  // The peak counts packets out at once: three together, then one more after they came back, gives
  // 3, not 4.
  EXPECT_EQ(counters.GetMaxCount(), 3);
}

TEST_F(PoolTest, AGiveBackThatIsNotAcceptedChangesNothingButTheLog) {
  MMORPGPacketPool pool(counters);
  MMORPGPacket* out = pool.Alloc();
  MMORPGPacket* freeOne = pool.Alloc();
  pool.Free(freeOne);
  MMORPGPacket_Stack stack;
  // Marking the stack packet in use makes sure it is refused for not belonging to the pool rather
  // than for its flag.
  stack.m_InUse = true;

  struct Case {
    const char* name;
    MMORPGPacket* packet;
    const char* error;
  };
  const Case cases[] = {
      {"stack packet", &stack, "MMORPGPacketPool::Free  MMORPGPacket * pack can't free"},
      {"given back twice", freeOne, "MMORPGPacketPool::Free  MMORPGPacket * pack is Not Used"},
      {"null", nullptr, "MMORPGPacketPool::Free  MMORPGPacket * pack is NULL"},
  };
  // Each misuse logs exactly one error and leaves the out count at 1 and the free count unchanged.
  for (const Case& misuse : cases) {
    SCOPED_TRACE(misuse.name);
    const int32_t freeBefore = pool.EmptyCount();
    LogCapture capture;
    pool.Free(misuse.packet);
    EXPECT_EQ(capture.Texts(LogLevel::Error), std::vector<std::string>{misuse.error});
    EXPECT_EQ(counters.GetCount(), 1);
    EXPECT_EQ(pool.EmptyCount(), freeBefore);
  }
  pool.Free(out);
  EXPECT_EQ(counters.GetCount(), 0);
}

TEST_F(PoolTest, ManyAtOnceTakeAndGiveBackAsOneAtATimeWouldAndCheckEachPacket) {
  MMORPGPacketPool pool(counters);
  std::vector<MMORPGPacket*> taken;
  // 5002 takes pass the 5000 start set, so the pool grows once by 500 on the way.
  pool.AllocMany(5002, taken);
  ASSERT_EQ(taken.size(), 5002u);
  EXPECT_EQ(std::set<MMORPGPacket*>(taken.begin(), taken.end()).size(), 5002u);
  EXPECT_EQ(pool.Count(), 5500) << "grown by the grow step on the way";
  EXPECT_EQ(counters.GetCount(), 5002);
  for (MMORPGPacket* packet : taken) EXPECT_TRUE(packet->m_InUse);

  MMORPGPacket_Stack stack;
  stack.m_InUse = true;
  // The batch holds three valid packets, taken[0] a second time, a stack packet and a null.
  std::vector<MMORPGPacket*> givenBack(taken.begin(), taken.begin() + 3);
  givenBack.push_back(taken[0]);  // twice in one batch
  givenBack.push_back(&stack);
  givenBack.push_back(nullptr);
  LogCapture capture;
  pool.FreeMany(givenBack);
  // Errors come in batch order; the three valid packets go back.
  EXPECT_EQ(capture.Texts(LogLevel::Error),
            (std::vector<std::string>{"MMORPGPacketPool::Free  MMORPGPacket * pack is Not Used",
                                      "MMORPGPacketPool::Free  MMORPGPacket * pack can't free",
                                      "MMORPGPacketPool::Free  MMORPGPacket * pack is NULL"}));
  // 5002 taken minus the 3 accepted give-backs.
  EXPECT_EQ(counters.GetCount(), 4999);
  // 5500 owned less 5002 taken leaves 498 free, plus the 3 given back.
  EXPECT_EQ(pool.EmptyCount(), 498 + 3);
  EXPECT_EQ(pool.Alloc(), taken[2]) << "given back in order, so the last is taken first";

  pool.Free(taken[2]);
  pool.FreeMany(std::vector<MMORPGPacket*>(taken.begin() + 3, taken.end()));
  EXPECT_EQ(counters.GetCount(), 0);
  EXPECT_EQ(pool.EmptyCount(), 5500);
}

TEST_F(PoolTest, AGiveBackThatWouldTakeTheCountBelowZeroIsRefused) {
  MMORPGPacketPool pool(counters);
  // The pool's counters are at zero, so this give-back would take the count to -1; it is refused
  // before anything about the packet changes, leaving it in use with its data.
  MMORPGPacket outsider;
  outsider.m_InUse = true;
  outsider.ReadData("kept", 4);
  LogCapture capture;
  pool.Free(&outsider);
  EXPECT_EQ(capture.Texts(LogLevel::Error), std::vector<std::string>{"Error : MMORPGPacket::Free, m_Count = -1"});
  EXPECT_EQ(counters.GetCount(), 0);
  EXPECT_EQ(pool.EmptyCount(), 5000);
  EXPECT_TRUE(outsider.m_InUse);
  EXPECT_EQ(outsider.GetDataLen(), 4);
}

TEST_F(PoolTest, WhenMemoryRunsOutATakeAnswersNullAndIsNotCounted) {
  int made = 0;
  LogCapture capture;
  // The factory throws once it has made 10 packets, so construction keeps 10 of the 5000 asked
  // for.
  MMORPGPacketPool pool(counters, [&made]() -> std::unique_ptr<MMORPGPacket> {
    if (made == 10) throw std::bad_alloc();
    ++made;
    return std::make_unique<MMORPGPacket>();
  });
  EXPECT_EQ(pool.Count(), 10);
  EXPECT_TRUE(capture.Contains(LogLevel::Error, "AAutoQueue<T> out of memory: 10 of 5000 elements created"));

  std::vector<MMORPGPacket*> taken;
  for (int i = 0; i < 10; ++i) taken.push_back(pool.Alloc());
  capture.Clear();
  // The 11th take tries to grow by 500, gets nothing and answers null with a second error from the
  // pool; the counters are not incremented and stay at 10.
  EXPECT_EQ(pool.Alloc(), nullptr);
  EXPECT_EQ(capture.Texts(LogLevel::Error),
            (std::vector<std::string>{"AAutoQueue<T> out of memory: 0 of 500 elements created",
                                      "MMORPGPacketPool  m_PacketPool.Alloc == NULL"}));
  EXPECT_EQ(counters.GetCount(), 10);
  for (MMORPGPacket* packet : taken) pool.Free(packet);
  EXPECT_EQ(counters.GetCount(), 0);
}

TEST(ModulePoolTest, IsOneInstanceAndItsTakesComeWithAZeroHeader) {
  // GetPacketPool returns the same instance on every call, shared across the whole test process.
  MMORPGPacketPool* pool = MMORPG::GetPacketPool();
  EXPECT_EQ(MMORPG::GetPacketPool(), pool);
  // At least the start size, since earlier tests in this process may have grown it.
  EXPECT_GE(pool->Count(), 5000);

  const int32_t countBefore = MMORPG::GetCount();
  // MMORPGPacket::Alloc and Free go through the module pool and move the module-level counters.
  MMORPGPacket* packet = MMORPGPacket::Alloc();
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(MMORPG::GetCount(), countBefore + 1);
  EXPECT_GE(MMORPG::GetMaxCount(), countBefore + 1);
  packet->SetSessionID(9);
  packet->SetPackType(3);
  MMORPGPacket::Free(packet);
  EXPECT_EQ(MMORPG::GetCount(), countBefore);

  MMORPGPacket* again = MMORPGPacket::Alloc();
  // The packet given back is on top and comes out again; unlike the retake through pool.Alloc
  // above, which kept session id 42, this take zeroes the header.
  ASSERT_EQ(again, packet);
  EXPECT_EQ(again->GetHead()->SessionID, 0u);
  EXPECT_EQ(again->GetHead()->packType, 0);
  EXPECT_TRUE(again->m_InUse);
  MMORPGPacket::Free(again);
}

}  // namespace
TEST_F(PoolTest, ShrinkDestroysOnlyFreePacketsGrownBeyondTheStartAndKeepsTheCountsExact) {
  MMORPGPacketPool pool(counters);
  std::vector<MMORPGPacket*> taken;
  // 7000 takes: the 5000 start set plus four growths of 500.
  for (int i = 0; i < 7000; ++i) taken.push_back(pool.Alloc());
  ASSERT_EQ(pool.Count(), 7000);
  // All but the first 100 go back, leaving 6900 free.
  for (size_t i = 100; i < taken.size(); ++i) pool.Free(taken[i]);
  taken.resize(100);

  // With no argument Shrink stops at the start size: 7000 down to 5000 destroys 2000 free packets.
  EXPECT_EQ(pool.Shrink(), 2000) << "never below the start size";
  EXPECT_EQ(pool.Count(), 5000);
  EXPECT_EQ(pool.EmptyCount(), 4900);
  EXPECT_EQ(counters.GetCount(), 100);
  // Already at the start size, a second Shrink destroys nothing.
  EXPECT_EQ(pool.Shrink(), 0);

  // Packets still out are never destroyed, whatever is asked.
  for (int i = 0; i < 4900; ++i) taken.push_back(pool.Alloc());
  // Even asked to go to zero, Shrink destroys nothing while every packet is out.
  EXPECT_EQ(pool.Shrink(0), 0);
  for (MMORPGPacket* packet : taken) {
    packet->SetPackOrder(1);  // each one still a whole packet
    pool.Free(packet);
  }
  EXPECT_EQ(counters.GetCount(), 0);
  EXPECT_EQ(pool.EmptyCount(), 5000);
}

TEST(AAutoQueueTest, ShrinkGivesUpTheElementsFreedLongestAgo) {
  CountingFactory factory;
  AAutoQueue<Item> queue(factory.Make());
  queue.Init(4);
  std::vector<Item*> items;
  for (int i = 0; i < 4; ++i) items.push_back(queue.Alloc());
  // Given back in order 1 to 4, so 1 lies at the bottom and 4 on top.
  for (Item* item : items) queue.Free(item);  // 1 waited longest, 4 is next out

  // ShrinkTo(2) destroys the two bottom elements, ids 1 and 2, leaving 4 and 3 in take order.
  EXPECT_EQ(queue.ShrinkTo(2), 2);
  EXPECT_EQ(queue.Count(), 2);
  EXPECT_EQ(queue.EmptyCount(), 2);
  EXPECT_EQ(TakeIds(queue, 2), (std::vector<int>{4, 3}));
}

TEST(PoolTrimmerTest, IdleGrowthGoesBackAfterAQuietWindowAndWhenTheTrimmerGoes) {
  MMORPGPacketPool* pool = MMORPG::GetPacketPool();
  // 8000 takes push the module pool past kInitSize; all of them go back through FreeMany, leaving
  // the growth free.
  const auto grow = [&] {
    std::vector<MMORPGPacket*> taken;
    for (int i = 0; i < 8000; ++i) taken.push_back(MMORPGPacket::Alloc());
    MMORPG::FreeMany(taken);
  };
  grow();
  ASSERT_GT(pool->Count(), MMORPGPacketPool::kInitSize);
  {
    PoolTrimmer trimmer;
    // The first Tick starts a window at 100 ms; nothing is trimmed until a tick lands at or past
    // its end.
    trimmer.Tick(100);
    trimmer.Tick(100 + PoolTrimmer::kWindowMs - 1);
    EXPECT_GT(pool->Count(), MMORPGPacketPool::kInitSize) << "the window has not ended";
    trimmer.Tick(100 + PoolTrimmer::kWindowMs);
    EXPECT_EQ(pool->Count(), MMORPGPacketPool::kInitSize);

    // A window in which more than half the pool was out keeps all of it,
    // and so does the window after it, in which that many were still out
    // when it began; the next quiet window gives the growth back.
    std::vector<MMORPGPacket*> busy;
    // 13000 out at once, then 6000 given back: 7000 stay out, more than half the 13000-packet
    // pool.
    for (int i = 0; i < 13000; ++i) busy.push_back(MMORPGPacket::Alloc());
    MMORPG::FreeMany(std::vector<MMORPGPacket*>(busy.begin() + 7000, busy.end()));
    busy.resize(7000);
    trimmer.Tick(200 + 2 * PoolTrimmer::kWindowMs);
    EXPECT_EQ(pool->Count(), 13000) << "a window that was busy keeps the pool";
    MMORPG::FreeMany(busy);
    trimmer.Tick(200 + 3 * PoolTrimmer::kWindowMs);
    EXPECT_EQ(pool->Count(), 13000) << "the window began busy";
    trimmer.Tick(200 + 4 * PoolTrimmer::kWindowMs);
    EXPECT_EQ(pool->Count(), MMORPGPacketPool::kInitSize) << "a quiet window starts from what is out now";
    // Growing again inside the scope leaves growth for the trimmer's destructor to give back.
    grow();
  }
  EXPECT_EQ(pool->Count(), MMORPGPacketPool::kInitSize) << "the trimmer gives the rest back when it goes";
  EXPECT_EQ(pool->EmptyCount(), MMORPGPacketPool::kInitSize);
}

TEST(PacketCacheTest, ARefillHandsOutFirstWhatTheSharedListWouldHaveHandedOutFirst) {
  std::vector<MMORPGPacket_Stack> packets(4);
  maplink::PacketCache cache;
  // The cache holds packets[3] before the refill.
  ASSERT_TRUE(cache.Push(&packets[3]));
  // Refill passes the callback a span with room for at most 3 packets and adds as many as it
  // reports filled; here it fills packets 0, 1 and 2 in order.
  const size_t added = cache.Refill(3, [&](std::span<MMORPGPacket*> room) {
    for (size_t i = 0; i < room.size(); ++i) room[i] = &packets[i];
    return room.size();
  });
  EXPECT_EQ(added, 3u);
  // Last in, first out: the refill lies on top of what the cache held, its
  // first packet on top.
  for (MMORPGPacket_Stack& expected : packets) EXPECT_EQ(cache.Pop(), &expected);
  // An empty cache pops null.
  EXPECT_EQ(cache.Pop(), nullptr);
}

}  // namespace maplink::test
