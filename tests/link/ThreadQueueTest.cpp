/*
 * Exercises CThreadQueue holding pooled MMORPGPacket pointers: FIFO order through Push and
 * PushAll, peeking with Front, and leaving through Pop, PacketPop, TakeMany, Clear or destruction.
 * PoolBalance counts packets out of the pool at each step, which shows who owns a packet. Pop and
 * TakeMany hand packets to the caller, who must Release or FreeMany them. PacketPop, Clear and the
 * destructor give packets back themselves. LogCapture checks the warnings logged when a null entry
 * is met or the target is null.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "PacketHelpers.h"
#include "link/CThreadQueue.h"
#include "packet/MMORPGPacketPool.h"

namespace maplink::test {
namespace {

using MMORPG::MMORPGPacket;
using MMORPG::MMORPGPacket_Stack;
using Queue = CThreadQueue<MMORPGPacket>;

// Warning fragment PacketPop logs when the entry at the front is null.
constexpr const char* kPacketPopNull = "CThreadQueue<T>::PacketPop(T * Packet)  m_Queue->Pop()== NULL";
// Warning fragment Clear logs for each null entry it meets.
constexpr const char* kClearNull = "CThreadQueue<T>::Clear()  m_Queue->Pop()== NULL";

// Session ID 7 and body "keep" are set first, so any write by a failed PacketPop would show.
TEST(ThreadQueueTest, AnEmptyQueueYieldsNothingAndLeavesTheTargetAlone) {
  Queue queue;
  MMORPGPacket_Stack target;
  target.SetSessionID(7);
  target.ReadData("keep", 4);

  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_EQ(queue.Front(), nullptr);
  EXPECT_FALSE(queue.PacketPop(&target));
  EXPECT_EQ(target.GetHead()->SessionID, 7u);
  EXPECT_EQ(BodyOf(target), "keep");
}

// Front only peeks: Count stays 3 after it, and the same packet then comes out of Pop.
TEST(ThreadQueueTest, EntriesLeaveInTheOrderTheyCame) {
  PoolBalance balance;
  Queue queue;
  MMORPGPacket* a = MakePacket(1);
  MMORPGPacket* b = MakePacket(2);
  MMORPGPacket* c = MakePacket(3);
  for (MMORPGPacket* packet : {a, b, c}) EXPECT_TRUE(queue.Push(packet));

  EXPECT_EQ(queue.Count(), 3);
  EXPECT_EQ(queue.Front(), a);
  EXPECT_EQ(queue.Count(), 3);
  EXPECT_EQ(queue.Pop(), a);
  EXPECT_EQ(queue.Pop(), b);
  EXPECT_EQ(queue.Front(), c);
  EXPECT_EQ(queue.Pop(), c);
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(balance.Out(), 3);  // Pop hands the packets to the caller

  // Release returns each popped packet to the pool, and the balance falling from 3 to 0 shows that
  // Pop had passed ownership out.
  for (MMORPGPacket* packet : {a, b, c}) queue.Release(packet);
  EXPECT_EQ(balance.Out(), 0);
}

// Every header field and carried member gets a distinct value, so any one that PacketPop fails to
// copy shows up.
TEST(ThreadQueueTest, PacketPopCopiesTheFrontPacketAndGivesItBackAtOnce) {
  PoolBalance balance;
  Queue queue;
  // The body holds a zero byte, so a copy that stops at the first zero is caught by the length
  // check below.
  MMORPGPacket* queued = MakePacket(0xA1B2C3D4, std::string("x\0y", 3));
  queued->SetPackOrder(9);
  queued->SetPackType(3);
  queued->SetDestServerType(4);
  queued->SetSrcServerType(8);
  queued->m_ValueA = 11;
  queued->m_FlagA = 12;
  queued->m_NoHead = true;
  queued->m_ValueB = 13;
  queued->m_ValueC = 14;
  queued->m_HeadExtra = 15;
  queue.Push(queued);
  ASSERT_EQ(balance.Out(), 1);

  MMORPGPacket_Stack target;
  ASSERT_TRUE(queue.PacketPop(&target));

  const tagPackHead& head = *target.GetHead();
  EXPECT_EQ(head.SessionID, 0xA1B2C3D4u);
  EXPECT_EQ(head.PackOrder, 9);
  EXPECT_EQ(head.packType, 3);
  EXPECT_EQ(head.DestServerType, 4);
  EXPECT_EQ(head.SrcServerType, 8);
  EXPECT_EQ(BodyOf(target), std::string("x\0y", 3));
  EXPECT_EQ(target.m_ValueA, 11);
  EXPECT_EQ(target.m_FlagA, 12);
  EXPECT_TRUE(target.m_NoHead);
  EXPECT_EQ(target.m_ValueB, 13);
  EXPECT_EQ(target.m_ValueC, 14);
  EXPECT_EQ(target.m_HeadExtra, 15);
  // The target was never in use and stays that way: the copy does not carry the source's in-use
  // flag.
  EXPECT_FALSE(target.m_InUse);

  EXPECT_EQ(queue.Count(), 0);
  // Balance 0 with Count 0 means PacketPop freed the pooled packet after copying it.
  EXPECT_EQ(balance.Out(), 0);
  EXPECT_FALSE(queued->m_InUse);  // back in the pool, reset
}

// A null pushed counts as an entry: Count is 2, and Front returns the null itself. PacketPop then
// consumes it, returns false and warns once, and the next call gets packet 5.
TEST(ThreadQueueTest, APushedNullIsAnEntryThatPacketPopConsumesWithAWarning) {
  PoolBalance balance;
  LogCapture capture;
  Queue queue;
  EXPECT_TRUE(queue.Push(nullptr));
  queue.Push(MakePacket(5));
  EXPECT_EQ(queue.Count(), 2);
  // On a non-empty queue, Front can return null, so Count is the way to tell an empty queue from a
  // null entry.
  EXPECT_EQ(queue.Front(), nullptr);

  MMORPGPacket_Stack target;
  EXPECT_FALSE(queue.PacketPop(&target));
  EXPECT_EQ(capture.Count(LogLevel::Warn, kPacketPopNull), 1);
  EXPECT_EQ(queue.Count(), 1);

  EXPECT_TRUE(queue.PacketPop(&target));
  EXPECT_EQ(target.GetHead()->SessionID, 5u);
  EXPECT_EQ(balance.Out(), 0);
}

// Clear frees packets 1, 2 and 3, balance going 3 to 0, and skips the null entry with a single
// warning.
TEST(ThreadQueueTest, ClearGivesEveryPacketBackAndSkipsANullEntryWithAWarning) {
  PoolBalance balance;
  LogCapture capture;
  Queue queue;
  queue.Push(MakePacket(1));
  queue.Push(nullptr);
  queue.Push(MakePacket(2));
  queue.Push(MakePacket(3));
  EXPECT_EQ(queue.Count(), 4);
  EXPECT_EQ(balance.Out(), 3);

  queue.Clear();

  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(balance.Out(), 0);
  EXPECT_EQ(capture.Count(LogLevel::Warn, kClearNull), 1);
  // The warning is the only log line, so freeing real packets logs nothing.
  EXPECT_EQ(capture.Lines().size(), 1u);
}

TEST(ThreadQueueTest, DestroyingAQueueGivesItsPacketsBack) {
  PoolBalance balance;
  {
    Queue queue;
    queue.Push(MakePacket(1));
    queue.Push(MakePacket(2));
    EXPECT_EQ(balance.Out(), 2);
  }
  // The balance drops from 2 to 0 when the queue goes out of scope at the closing brace.
  EXPECT_EQ(balance.Out(), 0);
}

// A null target is refused before anything is taken: the packet stays at the front and stays out
// of the pool.
TEST(ThreadQueueTest, PacketPopIntoNullRefusesWithAWarningAndKeepsTheEntry) {
  PoolBalance balance;
  LogCapture capture;
  Queue queue;
  MMORPGPacket* packet = MakePacket(1);
  queue.Push(packet);

  EXPECT_FALSE(queue.PacketPop(nullptr));

  EXPECT_EQ(capture.Count(LogLevel::Warn, "CThreadQueue<T>::PacketPop(T * Packet)  Packet == NULL"), 1);
  EXPECT_EQ(queue.Count(), 1);
  EXPECT_EQ(queue.Front(), packet);
  EXPECT_EQ(balance.Out(), 1);
  // Clear returns the kept packet so PoolBalance ends level.
  queue.Clear();
}

// Queue holds 1, 2, null, 3, 4, 5. TakeMany(3) takes 1 and 2, consumes the null with a warning,
// then takes 3, leaving 4 and 5.
TEST(ThreadQueueTest, TakeManyTakesInOrderAndTheTakerGivesEachBack) {
  PoolBalance balance;
  Queue queue;
  for (uint32_t id = 1; id <= 2; ++id) queue.Push(MakePacket(id, std::string(id, 'b')));
  queue.Push(nullptr);
  for (uint32_t id = 3; id <= 5; ++id) queue.Push(MakePacket(id, std::string(id, 'b')));
  EXPECT_EQ(balance.Out(), 5);

  // The stale null in the list shows that TakeMany empties it before filling.
  std::vector<MMORPGPacket*> taken = {nullptr};
  LogCapture capture;
  queue.TakeMany(taken, 3);
  ASSERT_EQ(taken.size(), 3u) << "the list is emptied first; the null entry is consumed on the way";
  EXPECT_EQ(capture.Count(LogLevel::Warn, kPacketPopNull), 1);
  for (uint32_t i = 0; i < 3; ++i) {
    // Slots 0 and 1 hold packets 1 and 2, and slot 2 holds packet 3, since the null was skipped.
    // So i = 2 maps to id 3, not 4.
    const uint32_t id = i < 2 ? i + 1 : 3;
    EXPECT_EQ(taken[i]->GetHead()->SessionID, id);
    EXPECT_EQ(BodyOf(*taken[i]), std::string(id, 'b'));
  }
  EXPECT_EQ(balance.Out(), 5) << "packets taken are the taker's until it gives them back";
  EXPECT_EQ(queue.Count(), 2);
  // FreeMany returns the three taken packets, leaving only 4 and 5 out.
  MMORPG::FreeMany(taken);
  EXPECT_EQ(balance.Out(), 2);

  // Asking for 4 when only 2 are queued yields just those 2, packets 4 and 5.
  queue.TakeMany(taken, 4);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1]->GetHead()->SessionID, 5u);
  MMORPG::FreeMany(taken);
  // An empty queue yields an empty list and no error.
  queue.TakeMany(taken, 4);
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(balance.Out(), 0);
}

// Consumers take what is queued in one go and work through it while
// producers go on pushing: every operation must see the two parts as one
// queue, the older part first.
TEST(ThreadQueueTest, PushesWhileAConsumerWorksThroughTakenEntriesKeepOneOrder) {
  // Trace: push 1 to 3 and pop 1, then null, 4 and 5 give 2, 3, null, 4, 5 (Count 5). PacketPop
  // takes 2. TakeMany(2) takes 3, skips the null and takes 4, leaving 5. Pushing 6 and a null
  // makes 3 entries for Clear.
  PoolBalance balance;
  LogCapture capture;
  Queue queue;
  for (uint32_t id = 1; id <= 3; ++id) queue.Push(MakePacket(id));
  MMORPGPacket* first = queue.Pop();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetHead()->SessionID, 1u);
  queue.Release(first);

  queue.Push(nullptr);
  queue.PushAll({MakePacket(4), MakePacket(5)});
  EXPECT_EQ(queue.Count(), 5);
  ASSERT_NE(queue.Front(), nullptr);
  EXPECT_EQ(queue.Front()->GetHead()->SessionID, 2u);

  MMORPGPacket_Stack target;
  ASSERT_TRUE(queue.PacketPop(&target));
  EXPECT_EQ(target.GetHead()->SessionID, 2u);
  std::vector<MMORPGPacket*> taken;
  queue.TakeMany(taken, 2);
  ASSERT_EQ(taken.size(), 2u) << "across the two parts, the null entry consumed on the way";
  EXPECT_EQ(taken[0]->GetHead()->SessionID, 3u);
  EXPECT_EQ(taken[1]->GetHead()->SessionID, 4u);
  MMORPG::FreeMany(taken);
  EXPECT_EQ(capture.Count(LogLevel::Warn, kPacketPopNull), 1);
  EXPECT_EQ(queue.Count(), 1);

  queue.Push(MakePacket(6));
  queue.Push(nullptr);
  EXPECT_EQ(queue.Count(), 3);
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(capture.Count(LogLevel::Warn, kClearNull), 1);
  EXPECT_EQ(balance.Out(), 0) << "packets 5 and 6 went back with the Clear";
  EXPECT_EQ(queue.Pop(), nullptr);
}

// PushAll keeps its list's order after what is already queued, and an empty list adds nothing.
TEST(ThreadQueueTest, PushAllAppendsInOrder) {
  PoolBalance balance;
  Queue queue;
  queue.Push(MakePacket(1));
  queue.PushAll({MakePacket(2), MakePacket(3)});
  queue.PushAll({});
  EXPECT_EQ(queue.Count(), 3);
  for (uint32_t id = 1; id <= 3; ++id) {
    MMORPGPacket* packet = queue.Pop();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->GetHead()->SessionID, id);
    queue.Release(packet);
  }
  EXPECT_EQ(balance.Out(), 0);
}

}  // namespace
}  // namespace maplink::test
