/*
 * Tests MapServerNetLogic, the seven packet queues between the host and the link, together with
 * the QueueLimit bounds on its send and receive queues. PushSend is checked to rewrite the header
 * to the link's source, destination and order zero whatever the caller set. The send queue refuses
 * a null packet, a closed queue and anything past either bound, while packets put back with
 * PushSendFront go first and count again. The receive queue counts what comes and goes but never
 * refuses. Most tests hold a PoolBalance so that a packet left out of the pool shows up as a
 * nonzero Out().
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "PacketHelpers.h"
#include "link/MapServerNetLogic.h"
#include "link/QueueLimit.h"

namespace maplink::test {
namespace {

using MMORPG::MMORPGPacket;
using MMORPG::MMORPGPacket_Stack;
using namespace std::string_literals;

// The source, destination and order a caller sets before PushSend, none of which may reach the
// frame.
struct HeadCase {
  uint8_t src;
  uint8_t dest;
  uint16_t packOrder;
};

class PushSendTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(PushSendTest, QueuesThePacketFromTheMapServerToTheGameServerWithPackOrderZero) {
  PoolBalance balance;
  MapServerNetLogic logic;
  // The s suffix keeps the embedded zero, so the body is two bytes long.
  MMORPGPacket* packet = MakePacket(0xA1B2C3D4, "A\0"s);
  packet->SetPackType(3);
  packet->SetSrcServerType(GetParam().src);
  packet->SetDestServerType(GetParam().dest);
  packet->SetPackOrder(GetParam().packOrder);
  packet->m_HeadExtra = 21;

  ASSERT_TRUE(logic.PushSend(packet));
  EXPECT_EQ(logic.GetSendCount(), 1);
  MMORPGPacket_Stack sent;
  ASSERT_TRUE(logic.PopSend(&sent));

  // Session D4 C3 B2 A1, order 00 00, type 03, destination 05, source 06, body 41 00.
  EXPECT_EQ(sent.GetSendData(), "\xFF\xCC\x0B\x00\x00\x00\xD4\xC3\xB2\xA1\x00\x00\x03\x05\x06\x41\x00"s);
  EXPECT_EQ(sent.m_HeadExtra, 21);
  EXPECT_EQ(logic.GetSendCount(), 0);
  EXPECT_EQ(balance.Out(), 0);
}

// One case already matches the frame's source 6 and destination 5, and the others cover zeros, the
// largest values and swapped types; the lambda builds names such as Src1Dest9Order77.
INSTANTIATE_TEST_SUITE_P(WhateverTheCallerSet, PushSendTest,
                         ::testing::Values(HeadCase{1, 9, 77}, HeadCase{0, 0, 0}, HeadCase{6, 5, 0},
                                           HeadCase{255, 255, 65535}, HeadCase{5, 6, 1}),
                         [](const ::testing::TestParamInfo<HeadCase>& testInfo) {
                           const HeadCase& head = testInfo.param;
                           return "Src" + std::to_string(head.src) + "Dest" + std::to_string(head.dest) +
                                  "Order" + std::to_string(head.packOrder);
                         });

TEST(NetLogicTest, PushSendRefusesANullPacketWithAWarning) {
  LogCapture capture;
  MapServerNetLogic logic;
  EXPECT_FALSE(logic.PushSend(nullptr));
  EXPECT_EQ(logic.GetSendCount(), 0);
  EXPECT_EQ(capture.Count(LogLevel::Warn, "MapServerNetLogic::PushSend  packet == NULL"), 1);
}

// With bounds of 3 packets and 10 bytes, the queue counts as full once either count reaches its
// bound.
TEST(NetLogicTest, TheSendQueueRefusesAboveEitherBoundAndTakesAgainOnceDrained) {
  LogCapture capture;
  MapServerNetLogic logic;
  ASSERT_TRUE(logic.SendLimit().Set(3, 10));
  struct Case {
    const char* what;
    std::vector<std::string> bodies;  // the last one is refused
  };
  // With "packets", a, b and c fill three slots and d is refused; with "bytes", two 5-byte bodies
  // reach 10 bytes, so the 1-byte x is refused with only two packets queued.
  const Case cases[] = {
      {"packets", {"a", "b", "c", "d"}},
      {"bytes", {"12345", "12345", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 0; i + 1 < c.bodies.size(); ++i) EXPECT_TRUE(logic.PushSend(MakePacket(1, c.bodies[i])));
    MMORPGPacket* refused = MakePacket(2, c.bodies.back());
    EXPECT_FALSE(logic.PushSend(refused));
    MMORPG::MMORPGPacket::Free(refused);  // a refused packet stays the caller's
    MMORPGPacket_Stack out;
    EXPECT_TRUE(logic.PopSend(&out));
    MMORPGPacket* room = MakePacket(3, "y");
    EXPECT_TRUE(logic.PushSend(room)) << "room again once the send thread took one";
    // ClearSend also brings the limit's counts back to zero, so the second case starts with full
    // room.
    logic.ClearSend();
    EXPECT_EQ(logic.SendLimit().Packets(), 0);
    EXPECT_EQ(logic.SendLimit().Bytes(), 0);
  }
  // Two refusals happen within the test, and only one warning may be logged for them.
  EXPECT_EQ(capture.Count(LogLevel::Warn, "send queue full"), 1) << "at most one line a second";
  // A zero for either bound is refused by Set.
  EXPECT_FALSE(logic.SendLimit().Set(0, 10));
  EXPECT_FALSE(logic.SendLimit().Set(10, 0));
}

// After Close, every push fails whatever the room, three refused pushes log one warning, and each
// refused packet stays the caller's to free.
TEST(NetLogicTest, AClosedSendQueueRefusesEverythingAndWarnsOnce) {
  LogCapture capture;
  MapServerNetLogic logic;
  logic.SendLimit().Close();
  for (int i = 0; i < 3; ++i) {
    MMORPGPacket* packet = MakePacket(1, "z");
    EXPECT_FALSE(logic.PushSend(packet));
    MMORPG::MMORPGPacket::Free(packet);
  }
  EXPECT_EQ(logic.GetSendCount(), 0);
  EXPECT_EQ(capture.Count(LogLevel::Warn, "the send thread has ended"), 1);
}

// The send thread takes batches of packets and puts back those it could
// not write: they must leave first, in order, and count against the limit
// again, or a failed write would reorder or hide them.
TEST(NetLogicTest, PacketsPutBackOnTheSendQueueLeaveFirstInOrderAndCountAgain) {
  PoolBalance balance;
  LogCapture capture;
  MapServerNetLogic logic;
  ASSERT_TRUE(logic.SendLimit().Set(3, 1000));
  for (const auto& [id, body] : {std::pair{1u, "ab"}, {2u, "cd"}, {3u, "e"}}) ASSERT_TRUE(logic.PushSend(MakePacket(id, body)));
  std::vector<MMORPGPacket*> taken;
  // TakeSend moves up to two packets from the front into taken and subtracts them from the limit,
  // leaving only packet 3 with its 1-byte body.
  logic.TakeSend(taken, 2);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0]->GetHead()->SessionID, 1u);
  EXPECT_EQ(taken[1]->GetHead()->SessionID, 2u);
  EXPECT_EQ(logic.GetSendCount(), 1);
  EXPECT_EQ(logic.SendLimit().Packets(), 1);
  EXPECT_EQ(logic.SendLimit().Bytes(), 1);
  ASSERT_TRUE(logic.PushSend(MakePacket(4, "f"))) << "the taken packets made room";

  // PushSendFront places packets 1 and 2 ahead of 3 and 4 and adds them back to the limit even
  // though that goes past the bound of 3.
  logic.PushSendFront(taken);
  EXPECT_EQ(logic.GetSendCount(), 4);
  EXPECT_EQ(logic.SendLimit().Packets(), 4) << "put back whatever the bound";
  // The bytes are 2 + 2 + 1 + 1 = 6.
  EXPECT_EQ(logic.SendLimit().Bytes(), 6);
  MMORPGPacket* refused = MakePacket(5, "g");
  // With 4 packets queued against a bound of 3, a fresh push is refused.
  EXPECT_FALSE(logic.PushSend(refused));
  MMORPGPacket::Free(refused);

  // taken still holds packets 1 and 2, yet the result is exactly four, so TakeSend replaces the
  // list rather than appending to it.
  logic.TakeSend(taken, 10);
  std::vector<uint32_t> order;
  for (const MMORPGPacket* packet : taken) order.push_back(packet->GetHead()->SessionID);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(logic.GetSendCount(), 0);
  EXPECT_EQ(logic.SendLimit().Packets(), 0);
  EXPECT_EQ(logic.SendLimit().Bytes(), 0);
  MMORPG::FreeMany(taken);
  logic.TakeSend(taken, 10);
  EXPECT_TRUE(taken.empty()) << "an empty queue gives nothing, and the list is emptied";
  EXPECT_EQ(balance.Out(), 0);
}

// Bounds of 2 packets and 1000 bytes apply to the receive side too, but only as a signal: pushes
// past them still succeed.
TEST(NetLogicTest, TheReceiveQueueCountsWhatComesAndGoesAndIsNeverRefused) {
  MapServerNetLogic logic;
  ASSERT_TRUE(logic.RecvLimit().Set(2, 1000));
  EXPECT_TRUE(logic.RecvLimit().WaitForRoom(0));
  ASSERT_TRUE(logic.PushRecvAll({MakePacket(1, "ab"), MakePacket(2, "cd"), MakePacket(3, "e")}));
  EXPECT_EQ(logic.RecvLimit().Packets(), 3) << "the receive side is never refused";
  EXPECT_EQ(logic.RecvLimit().Bytes(), 5);
  // Three packets against a bound of two leave no room, so a wait of 1 gives up and answers false.
  EXPECT_FALSE(logic.RecvLimit().WaitForRoom(1));
  // Popping packet 1 leaves 2 packets and 3 bytes ("cd" and "e"), still at the packet bound.
  MMORPG::MMORPGPacket::Free(logic.PopRecv());
  EXPECT_EQ(logic.RecvLimit().Packets(), 2);
  EXPECT_EQ(logic.RecvLimit().Bytes(), 3);
  logic.ClearRecv();
  EXPECT_EQ(logic.RecvLimit().Packets(), 0);
  EXPECT_EQ(logic.RecvLimit().Bytes(), 0);
}

// One of the seven queues, reached only through the net logic's operations.
struct QueueRoute {
  const char* name;
  std::function<bool(MapServerNetLogic&, MMORPGPacket*)> push;
  std::function<int32_t(MapServerNetLogic&)> count;
  // Takes the front packet out and answers its session id, or 0 when none came.
  std::function<uint32_t(MapServerNetLogic&)> take;
};

// Turns a member pop that copies into an MMORPGPacket_Stack into a take function; a failed pop
// answers 0, which is why the pushed session ids never use 0.
template <typename PopInto>
std::function<uint32_t(MapServerNetLogic&)> CopyOut(PopInto pop) {
  return [pop](MapServerNetLogic& logic) -> uint32_t {
    MMORPGPacket_Stack target;
    return (logic.*pop)(&target) ? target.GetHead()->SessionID : 0;
  };
}

// Recv is the only route whose pop hands out the pooled packet itself, so its take has to free it;
// the other six copy out through CopyOut.
std::vector<QueueRoute> Routes() {
  using L = MapServerNetLogic;
  return {
      {"Recv", &L::PushRecv, &L::GetRecvCount,
       [](L& logic) -> uint32_t {
         MMORPGPacket* packet = logic.PopRecv();
         if (packet == nullptr) return 0;
         const uint32_t sessionId = packet->GetHead()->SessionID;
         MMORPGPacket::Free(packet);
         return sessionId;
       }},
      {"Send", &L::PushSend, &L::GetSendCount, CopyOut(&L::PopSend)},
      {"User1", &L::PushUser1, &L::CountUser1, CopyOut(&L::PopUser1)},
      {"Spare1", &L::PushSpare1, &L::CountSpare1, CopyOut(&L::PopSpare1)},
      {"Spare2", &L::PushSpare2, &L::CountSpare2, CopyOut(&L::PopSpare2)},
      {"User2", &L::PushUser2, &L::CountUser2, CopyOut(&L::PopUser2)},
      {"User3", &L::PushUser3, &L::CountUser3, CopyOut(&L::PopUser3)},
  };
}

// For each route in turn: push one packet with session 100 + index, check that only that route's
// count reads 1, take it back, and expect a second take to find nothing.
TEST(NetLogicTest, EachOperationReachesItsOwnQueue) {
  PoolBalance balance;
  MapServerNetLogic logic;
  const std::vector<QueueRoute> routes = Routes();
  for (size_t pushed = 0; pushed < routes.size(); ++pushed) {
    SCOPED_TRACE(routes[pushed].name);
    const auto sessionId = static_cast<uint32_t>(100 + pushed);
    ASSERT_TRUE(routes[pushed].push(logic, MakePacket(sessionId)));
    for (size_t other = 0; other < routes.size(); ++other) {
      EXPECT_EQ(routes[other].count(logic), other == pushed ? 1 : 0) << routes[other].name;
    }
    EXPECT_EQ(routes[pushed].take(logic), sessionId);
    EXPECT_EQ(routes[pushed].count(logic), 0);
    EXPECT_EQ(routes[pushed].take(logic), 0u);
  }
  EXPECT_EQ(balance.Out(), 0);
}

TEST(NetLogicTest, ClearRecvAndClearSendEmptyOnlyTheirOwnQueue) {
  PoolBalance balance;
  MapServerNetLogic logic;
  logic.PushRecv(MakePacket(1));
  logic.PushRecv(MakePacket(2));
  for (uint32_t id : {3, 4, 5}) logic.PushSend(MakePacket(id));
  logic.PushUser1(MakePacket(6));

  logic.ClearRecv();
  EXPECT_EQ(logic.GetRecvCount(), 0);
  EXPECT_EQ(logic.GetSendCount(), 3);
  // The two receive packets went back to the pool; the three send packets and the one User1 packet
  // are still out.
  EXPECT_EQ(balance.Out(), 4);

  logic.ClearSend();
  EXPECT_EQ(logic.GetSendCount(), 0);
  EXPECT_EQ(logic.CountUser1(), 1);
  // The User1 packet is left for the net logic's destructor to give back.
  EXPECT_EQ(balance.Out(), 1);
}

TEST(NetLogicTest, DestroyingTheNetLogicGivesBackThePacketsOfAllSevenQueues) {
  PoolBalance balance;
  {
    MapServerNetLogic logic;
    uint32_t sessionId = 1;
    for (const QueueRoute& route : Routes()) {
      route.push(logic, MakePacket(sessionId++));
      route.push(logic, MakePacket(sessionId++));
    }
    // Seven routes with two packets each make 14 packets out.
    EXPECT_EQ(balance.Out(), 14);
  }
  EXPECT_EQ(balance.Out(), 0);
}

// The queue is full exactly when either count reaches its bound, here 2 packets or 10 bytes.
TEST(NetLogicTest, TheReceiveQueueIsFullExactlyAtEitherBound) {
  struct Case {
    const char* name;
    int32_t packets;
    int64_t bytes;
    bool full;
  };
  const Case cases[] = {
      {"below both", 1, 9, false},
      {"at the packet bound", 2, 9, true},
      {"at the byte bound", 1, 10, true},
      {"over both", 3, 11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueueLimit limit;
    ASSERT_TRUE(limit.Set(2, 10));
    // Add takes the bytes first and the packets second.
    limit.Add(c.bytes, c.packets);
    EXPECT_EQ(limit.IsFull(), c.full);
    // A zero wait answers at once: true exactly when the limit is not full.
    EXPECT_EQ(limit.WaitForRoom(0), !c.full);
  }
}

}  // namespace
}  // namespace maplink::test
