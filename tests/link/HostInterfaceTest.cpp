// Seen from a host: only libmaplink.so and the public headers. Every
// operation is called through the pointer the export hands out.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "maplink/IGameServerProcess.h"
#include "maplink/IMMORPGPacketQueue.h"
#include "maplink/IMapServerNetProxy.h"
#include "maplink/MMORPGPacket.h"

#include "common/PacketBodies.h"

namespace {

using MMORPG::MMORPGPacket;
using maplink::test::BodyOf;

// Walks one exported queue through every operation, using each pooled packet's m_InUse flag after
// each step to tell whether the queue kept it, handed it over or gave it back to the pool.
TEST(HostInterfaceTest, AHostUsesEveryOperationOfAnExportedQueue) {
  IMMORPGPacketQueue* queue = NewMMORPGPacketQueue();
  ASSERT_NE(queue, nullptr);

  MMORPGPacket* first = MMORPGPacket::Alloc();
  first->SetSessionID(1);
  first->ReadData("one", 3);
  MMORPGPacket* second = MMORPGPacket::Alloc();
  second->SetSessionID(2);
  MMORPGPacket* third = MMORPGPacket::Alloc();
  EXPECT_TRUE(queue->Push(first));
  EXPECT_TRUE(queue->Push(second));
  EXPECT_TRUE(queue->Push(third));
  EXPECT_EQ(queue->Count(), 3);
  EXPECT_EQ(queue->Front(), first);

  MMORPG::MMORPGPacket_Stack copy;
  // PacketPop copies the front packet into the caller's stack packet and frees the pooled one, so
  // first leaves the pool's use at once.
  ASSERT_TRUE(queue->PacketPop(&copy));
  EXPECT_EQ(copy.GetHead()->SessionID, 1u);
  EXPECT_EQ(BodyOf(copy), "one");
  EXPECT_FALSE(first->m_InUse);  // given back to the pool

  // Pop, unlike PacketPop, hands over the pooled packet itself, which stays in use until Release
  // gives it back.
  EXPECT_EQ(queue->Pop(), second);
  EXPECT_TRUE(second->m_InUse);  // the host's now
  queue->Release(second);
  EXPECT_FALSE(second->m_InUse);

  queue->Clear();
  EXPECT_FALSE(third->m_InUse);
  EXPECT_EQ(queue->Count(), 0);

  // A packet still queued when the queue is freed goes back to the pool, and freeing a null queue
  // is expected to return quietly.
  MMORPGPacket* left = MMORPGPacket::Alloc();
  queue->Push(left);
  FreeMMORPGPacketQueue(queue);
  EXPECT_FALSE(left->m_InUse);
  FreeMMORPGPacketQueue(nullptr);
}

// Covers the link's operations that need no server: an empty error text at first, a failed connect
// that leaves a reason, and queue limits that refuse a zero packet bound or a negative byte bound.
TEST(HostInterfaceTest, AHostReachesTheAppendedOperationsOfTheLink) {
  IGameServerProcess* link = GetGameServerProcess();
  ASSERT_NE(link, nullptr);
  EXPECT_STREQ(link->GetLastErrorText(), "");
  link->SetConnectTimeOut(500);
  EXPECT_FALSE(link->Connect("no such host!", 7000));
  EXPECT_STRNE(link->GetLastErrorText(), "") << "the reason the connect failed";
  EXPECT_FALSE(link->AreThreadsRunning()) << "not started";
  EXPECT_TRUE(link->SetSendQueueLimit(10, 1000));
  EXPECT_FALSE(link->SetSendQueueLimit(0, 1000));
  EXPECT_TRUE(link->SetRecvQueueLimit(10, 1000));
  EXPECT_FALSE(link->SetRecvQueueLimit(10, -1));
  // Every count starts at 1, so a zero sum shows that GetRefusedInput wrote each of the five
  // fields.
  maplink::RefusedInput counts{1, 1, 1, 1, 1};
  ASSERT_TRUE(link->GetRefusedInput(&counts));
  EXPECT_EQ(counts.BadMarker + counts.OverLongLength + counts.ShortPayload + counts.StaleFrames + counts.DroppedBytes,
            0u);
  EXPECT_FALSE(link->GetRefusedInput(nullptr));
  FreeGameServerProcess();
}

}  // namespace
