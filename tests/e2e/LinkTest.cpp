// The link end to end against the game-server simulator on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LinkFixture.h"
#include "common/PoolChecks.h"
#include "common/PortWithoutListener.h"
#include "SimFrame.h"
#include "common/Watchdog.h"
#include "link/GameServerProcess.h"
#include "packet/MMORPGPacketPool.h"
#include "platform/Sleeper.h"
#include "platform/Socket.h"
#include "platform/SocketSender.h"
#include "platform/Wakeup.h"
#include "recorder/PackRecorderManager.h"

namespace maplink::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the simulator with echo off and packets kept, so each test reads through TakeReceived only
// the frames the link wrote, and gets back from the link only what it sends raw itself.
class KeepingLinkTest : public LinkFixture {
 protected:
  KeepingLinkTest() : LinkFixture({.echo = false, .keepPackets = true}) {}
};

// Uses the fixture's defaults: every packet the link sends comes back from the simulator, which is
// why its tests free echoes and see SrcServerType stGameServer on what they receive.
class EchoLinkTest : public LinkFixture {};

// Builds the wire bytes of a packet with the simulator's framing; the first 6 bytes are the frame
// head, so substr(6) of the result is the payload the receive side cuts.
std::string Frame(const sim::SimPacket& packet) {
  std::string frame;
  sim::AppendFrame(frame, packet);
  return frame;
}

// A packet as the game server sends it to the map server; packOrder 9 and type 4 are fixed so a
// test can check that both survive cutting.
sim::SimPacket GamePacket(uint32_t sessionId, std::string body) {
  return {.sessionId = sessionId, .packOrder = 9, .type = 4, .dest = stMapServer, .src = stGameServer,
          .body = std::move(body)};
}

// The link object is a single instance: GetGameServerProcess returns the same pointer until it is
// freed, and the next call then builds a fresh object with no socket (-1), zero byte counters and
// an empty send queue.
TEST(LinkObjectTest, OneObjectUntilFreedThenAFreshOne) {
  FreeGameServerProcess();  // no instance: nothing happens
  IGameServerProcess* first = GetGameServerProcess();
  EXPECT_EQ(GetGameServerProcess(), first);
  EXPECT_FALSE(first->Connect("127.0.0.1", 0));
  FreeGameServerProcess();
  // A second free with no instance left must do nothing.
  FreeGameServerProcess();

  IGameServerProcess* fresh = GetGameServerProcess();
  EXPECT_FALSE(fresh->IsConnected());
  EXPECT_EQ(fresh->GetSocket(), -1);
  EXPECT_EQ(fresh->GetSendBytes(), 0u);
  EXPECT_EQ(fresh->GetRecvBytes(), 0u);
  EXPECT_EQ(fresh->GetSendQueueCount(), 0);
  EXPECT_NE(fresh->GetNetProxy(), nullptr);
  FreeGameServerProcess();
}

TEST(LinkObjectTest, ConnectRefusesPortsWithoutListenerOrOutOfRange) {
  LogCapture log;
  const uint16_t closedPort = PortWithoutListener();
  struct Case {
    int32_t port;
    bool warns;
  };
  // A port with no listener fails at the connect itself, with no "refused port" warning; -1, 65536
  // and 70000 lie outside 0..65535 and are refused with that warning.
  for (const Case& c : {Case{closedPort, false}, Case{-1, true}, Case{65536, true}, Case{70000, true}}) {
    IGameServerProcess* link = GetGameServerProcess();
    EXPECT_FALSE(link->Connect("127.0.0.1", c.port)) << c.port;
    EXPECT_FALSE(link->IsConnected());
    EXPECT_EQ(link->GetSocket(), -1);
    EXPECT_EQ(log.Contains(LogLevel::Warn, "refused port " + std::to_string(c.port)), c.warns) << c.port;
    FreeGameServerProcess();
  }
}

// A refused call changes nothing: the address and port of the last Connect
// that was taken stay, and Reconnect goes there.
TEST(LinkObjectTest, AConnectWithAPortOutOfRangeKeepsTheAddressReconnectUses) {
  LogCapture log;
  sim::GameServerSimulator simulator;
  ASSERT_TRUE(simulator.Start());
  IGameServerProcess* link = GetGameServerProcess();
  ASSERT_TRUE(link->Connect("127.0.0.1", simulator.Port()));
  ASSERT_TRUE(simulator.WaitForConnections(1, kBound));
  // Both a different address and a port out of range, so the reconnect log line proves neither was
  // stored.
  EXPECT_FALSE(link->Connect("127.0.0.2", 70000));
  EXPECT_TRUE(link->Reconnect());
  EXPECT_TRUE(simulator.WaitForConnections(2, kBound));
  EXPECT_TRUE(log.Contains(LogLevel::Warn, "GameServerProcess::Reconnect! m_IP = 127.0.0.1 m_Port = " +
                                               std::to_string(simulator.Port())));
  FreeGameServerProcess();
}

// The frame carries dest stGameServer, src stMapServer and packOrder 0 whatever the first two
// arguments (1, 9) were; session 42, type 3 and the body come through as given.
TEST_F(KeepingLinkTest, SendPackArrivesAsOneFrameWithTheLinksServerTypes) {
  IGameServerProcess& link = StartLink();
  ASSERT_TRUE(Proxy().SendPack(1, 9, 42, 7, 3, "abcd", 4));
  ASSERT_TRUE(m_Simulator.WaitForPackets(1, kBound));

  const std::vector<sim::SimPacket> received = m_Simulator.TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  const sim::SimPacket expected{.sessionId = 42, .packOrder = 0, .type = 3, .dest = stGameServer,
                                .src = stMapServer, .body = "abcd"};
  EXPECT_EQ(received[0], expected);
  // 6-byte frame head + 9-byte packet header + 4-byte body = 19.
  const uint64_t frameLength = 6 + 9 + 4;
  EXPECT_EQ(m_Simulator.BytesReceived(), frameLength);
  // Polled, not read once: the simulator may have the bytes before the link has counted them.
  EXPECT_TRUE(WaitUntil([&] { return link.GetSendBytes() == frameLength; }, kBound));
}

// Counts the send loop's writes on their way to the real socket.
class CountingSender final : public platform::SocketSender {
 public:
  int32_t Send(platform::SocketHandle socket, const void* data, int32_t length) override {
    m_Lengths.push_back(length);
    return platform::SystemSocketSender().Send(socket, data, length);
  }
  std::vector<int32_t> m_Lengths;
};

// Three 115-byte frames queued before the loop runs fit the stream's buffer, so one flush writes
// all 345 bytes in a single send.
TEST_F(KeepingLinkTest, PacketsQueuedBetweenRunsLeaveInOneFlush) {
  CountingSender sender;
  {
    GameServerProcess link(sender);
    ASSERT_TRUE(link.Connect("127.0.0.1", m_Simulator.Port()));
    link.Start();  // registered, not started: the test runs the send loop itself
    for (uint32_t i = 1; i <= 3; ++i) {
      const std::string body = PatternBody(i, 100);
      ASSERT_TRUE(link.GetNetProxy()->SendPack(0, 0, static_cast<int32_t>(i), 0, 1, body.data(), 100));
    }
    EXPECT_EQ(link.SendToGameServerProc(0), 0);
    EXPECT_EQ(sender.m_Lengths, std::vector<int32_t>{3 * (6 + 9 + 100)});
    // The second run finds the queue empty; its answer is the pause the send thread would sleep.
    EXPECT_GE(link.SendToGameServerProc(0), 500) << "an empty queue asks for a long pause, not a millisecond";
    ASSERT_TRUE(m_Simulator.WaitForPackets(3, kBound));
  }
  // Read after the link's scope ends, so nothing more can arrive.
  const std::vector<sim::SimPacket> received = m_Simulator.TakeReceived();
  ASSERT_EQ(received.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(received[i].sessionId, i + 1);
}

// The test thread runs the send loop itself: its idle pause is what the
// loop arms, and a pause of a minute stands for the poll.
TEST_F(KeepingLinkTest, APacketQueuedOnAnIdleLinkEndsThePauseAndLeaves) {
  // The watchdog fires at 50 s, before the 60 s wait could end by timeout, so a packet that fails
  // to wake the pause shows as a watchdog failure rather than a slow pass.
  const Watchdog watchdog(std::chrono::seconds(50), "a packet on an idle link");
  constexpr uint32_t kPoll = 60000;
  {
    GameServerProcess link;
    ASSERT_TRUE(link.Connect("127.0.0.1", m_Simulator.Port()));
    link.Start();
    ASSERT_GE(link.SendToGameServerProc(0), 500);
    // Takes the wakeup the idle run armed; taking it clears it, which is why the later call
    // returns nullptr.
    platform::Wakeup* const pause = platform::TakeLoopSleepArm();
    ASSERT_NE(pause, nullptr) << "an idle run arms its pause";
    const std::string body = PatternBody(1, 32);
    ASSERT_TRUE(link.GetNetProxy()->SendPack(0, 0, 1, 0, 1, body.data(), 32));
    // True means the wait ended early because of the SendPack, not at kPoll.
    EXPECT_TRUE(pause->WaitMs(kPoll)) << "the packet did not end the pause";
    EXPECT_EQ(link.SendToGameServerProc(0), 0);
    ASSERT_TRUE(m_Simulator.WaitForPackets(1, kBound));
    // A second packet after the first has ended the pause waits for the
    // next idle run's arm: the send loop is not asleep.
    ASSERT_TRUE(link.GetNetProxy()->SendPack(0, 0, 2, 0, 1, body.data(), 32));
    // Nothing is armed between the woken run and the next idle run, so this second packet has no
    // pause to end.
    EXPECT_EQ(platform::TakeLoopSleepArm(), nullptr);
    EXPECT_EQ(link.SendToGameServerProc(0), 0);
    ASSERT_TRUE(m_Simulator.WaitForPackets(2, kBound));
  }
  const std::vector<sim::SimPacket> received = m_Simulator.TakeReceived();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].sessionId, 1u);
  EXPECT_EQ(received[1].sessionId, 2u);
}

// Both frames go in one write; the body "t\0o" has an embedded NUL, so only the frame's length can
// cut it right.
TEST_F(KeepingLinkTest, FramesAreCutWhateverTheSegmentsCarry) {
  IGameServerProcess& link = StartLink();
  const std::string first = Frame(GamePacket(1, "one"));
  const std::string second = Frame(GamePacket(2, std::string("t\0o", 3)));
  ASSERT_TRUE(m_Simulator.SendRaw(first + second));
  MMORPG::MMORPGPacket* one = NextReceived();
  MMORPG::MMORPGPacket* two = NextReceived();
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->GetHead()->SessionID, 1u);
  EXPECT_EQ(BodyOf(*one), "one");
  EXPECT_EQ(two->GetHead()->SessionID, 2u);
  EXPECT_EQ(BodyOf(*two), std::string("t\0o", 3));
  EXPECT_EQ(two->GetHead()->PackOrder, 9);
  EXPECT_EQ(two->GetHead()->packType, 4);
  Proxy().FreePacket(one);
  Proxy().FreePacket(two);

  // A frame split across two reads gives one packet once its rest arrives.
  const std::string third = Frame(GamePacket(3, PatternBody(3, 300)));
  // The first 10 bytes are the 6-byte head and 4 bytes of the header: no packet can be cut from
  // them.
  ASSERT_TRUE(m_Simulator.SendRaw(third.substr(0, 10)));
  // Zero pending bytes means the receive thread has read the part into the link's buffer; only
  // then does a receive queue of 0 show that no packet was made from it.
  ASSERT_TRUE(WaitUntil([&] {
    int32_t pending = -1;
    return platform::PendingReceiveBytes(link.GetSocket(), pending) && pending == 0;
  }, kBound)) << "the receive thread reads the first part";
  EXPECT_EQ(link.GetRecvQueueCount(), 0);
  ASSERT_TRUE(m_Simulator.SendRaw(third.substr(10)));
  MMORPG::MMORPGPacket* whole = NextReceived();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(BodyOf(*whole), PatternBody(3, 300));
  Proxy().FreePacket(whole);
  EXPECT_EQ(link.GetRecvQueueCount(), 0);
}

// Checks that cutting a block takes a pooled packet per frame only as that frame is cut, not ahead
// for the whole block.
TEST_F(KeepingLinkTest, WhileABlockIsCutThePoolCountsOnlyThePacketsTheHostCanSee) {
  IGameServerProcess& link = StartLink();
  auto frames = [](uint32_t count) {
    std::string block;
    for (uint32_t i = 0; i < count; ++i) block += Frame(GamePacket(i, "body"));
    return block;
  };
  // A big block first: the receive thread then expects big blocks.
  ASSERT_TRUE(m_Simulator.SendRaw(frames(100)));
  ASSERT_TRUE(WaitUntil([&] { return link.GetRecvQueueCount() == 100; }, kBound));
  ASSERT_TRUE(FreeEchoes(100));

  std::vector<MMORPG::MMORPGPacket*> held;
  // Fifty packets held by the host raise the count first, so the samples measure only what the cut
  // adds above before.
  for (int i = 0; i < 50; ++i) held.push_back(Proxy().NewPacket());
  const int32_t before = Proxy().GetPacketCount();
  const int32_t peakBefore = Proxy().GetPacketPeakCount();
  // Each record of the small block is made while it is cut, before its packet is taken.
  std::mutex samplesLock;
  std::vector<int32_t> samples;
  OneWayPackRec& received = RecordingLinkRecorder().GetRecvRecorder();
  // Runs as each received frame is recorded; samples of 0, 1 and 2 for three frames show that
  // frame i's record comes before its own packet is taken, with only the earlier ones out.
  received.SetOnNewPack([&] {
    std::lock_guard<std::mutex> lock(samplesLock);
    samples.push_back(Proxy().GetPacketCount() - before);
  });
  ASSERT_TRUE(m_Simulator.SendRaw(frames(3)));
  ASSERT_TRUE(WaitUntil([&] { return link.GetRecvQueueCount() == 3; }, kBound));
  received.SetOnNewPack({});

  EXPECT_EQ(samples, (std::vector<int32_t>{0, 1, 2})) << "only the packets already cut are out";
  // The peak may not pass before + 3: no spare packets were taken for the block.
  EXPECT_LE(Proxy().GetPacketPeakCount(), std::max(peakBefore, before + 3));
  EXPECT_EQ(Proxy().GetPacketCount(), before + 3);
  ASSERT_TRUE(FreeEchoes(3));
  for (MMORPG::MMORPGPacket* packet : held) Proxy().FreePacket(packet);
}

TEST_F(KeepingLinkTest, PayloadShorterThanAHeaderIsDroppedWithAWarning) {
  IGameServerProcess& link = StartLink();
  // The 11 bytes are a 6-byte frame head and the five bytes "abcde"; the warning below names that
  // 5-byte payload, too short for the 9-byte header.
  const std::string shortFrame("\xFF\xCC\x05\x00\x00\x00" "abcde", 11);
  ASSERT_TRUE(m_Simulator.SendRaw(shortFrame + Frame(GamePacket(7, "next"))));
  MMORPG::MMORPGPacket* next = NextReceived();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetHead()->SessionID, 7u);
  Proxy().FreePacket(next);
  EXPECT_EQ(link.GetRecvQueueCount(), 0);
  EXPECT_TRUE(m_Log.Contains(LogLevel::Warn, "dropped a frame of 5 bytes"));
  // 5 for the dropped payload plus 9 + 4 for "next": received bytes count payloads, dropped or
  // kept.
  EXPECT_EQ(link.GetRecvBytes(), 5u + 13u) << "both payloads are counted";
}

// Thread 0 is the send thread and 1 the receive thread; with no handler set, each ends on its own
// failure.
TEST_F(KeepingLinkTest, PeerCloseWithoutHandlerEndsTheReceiveThreadThenTheSendThread) {
  StartLink();
  m_Simulator.CloseConnection();
  ASSERT_TRUE(m_Log.WaitFor(LogLevel::Warn,
                            "GameServerProcess : 252, Connect Error, the peer closed the connection"));
  EXPECT_FALSE(m_Log.Contains(LogLevel::Warn, "Success")) << "an orderly close is not reported as error 0";
  ThreadManager& manager = GetThreadManager();
  ASSERT_TRUE(WaitUntil([&] { return manager.GetThread(1) == nullptr; }, kBound)) << "receive thread ends";
  EXPECT_NE(manager.GetThread(0), nullptr) << "the send thread has met no failure yet";

  // Writing to the closed connection fails within a few packets.
  ASSERT_TRUE(WaitUntil([&] {
    Proxy().SendData("x", 1);
    return manager.GetThread(0) == nullptr;
  }, kBound));
  EXPECT_TRUE(m_Log.Contains(LogLevel::Warn, ", send failed Reason = "));
  // The manager keeps both records after the threads end.
  EXPECT_EQ(manager.GetThreadCount(), 2) << "ended threads keep their records";
}

// Records when it is called and answers from a script of results.
struct ScriptedHandler {
  std::mutex mutex;
  std::vector<Clock::time_point> calls;
  std::vector<int32_t> answers;
  IGameServerProcess* reconnectWith = nullptr;

  // Matches the handler's signature; the void pointer given with SetDisconnectHandler is the
  // handler itself.
  static int32_t Call(void* self) { return static_cast<ScriptedHandler*>(self)->Answer(); }

  // With reconnectWith set it reconnects and answers 0 or a 100 ms pause; otherwise it answers
  // from the script by call number and -1 once the script is used up.
  int32_t Answer() {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(Clock::now());
    if (reconnectWith != nullptr) return reconnectWith->Reconnect() ? 0 : 100;
    return calls.size() <= answers.size() ? answers[calls.size() - 1] : -1;
  }
  size_t CallCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls.size();
  }
};

TEST_F(KeepingLinkTest, HandlerAnsweringAPauseMakesTheThreadWaitThatLong) {
  ScriptedHandler handler;
  // A 1000 ms pause, then -1, after which the receive thread is expected to end.
  handler.answers = {1000, -1};
  GetGameServerProcess()->SetDisconnectHandler(&ScriptedHandler::Call, &handler);
  StartLink();
  m_Simulator.CloseConnection();
  ASSERT_TRUE(WaitUntil([&] { return handler.CallCount() >= 2; }, kBound));
  std::lock_guard<std::mutex> lock(handler.mutex);
  EXPECT_GE(handler.calls[1] - handler.calls[0], 1000ms);
  EXPECT_TRUE(WaitUntil([] { return GetThreadManager().GetThread(1) == nullptr; }, kBound));
}

// A link that was never connected makes the flush fail, so the first run calls the handler at
// once.
TEST_F(KeepingLinkTest, AHandlersPauseIsNotArmedSoQueuedPacketsDoNotCutItShort) {
  ScriptedHandler handler;
  handler.answers = {5000};
  GameServerProcess link;
  link.SetDisconnectHandler(&ScriptedHandler::Call, &handler);
  link.Start();  // never connected: the flush fails
  platform::ArmNextLoopSleep(nullptr);  // an idle run of an earlier test on this thread armed it
  ASSERT_TRUE(link.GetNetProxy()->SendData("x", 1));
  EXPECT_EQ(link.SendToGameServerProc(0), 5000);
  EXPECT_EQ(handler.CallCount(), 1u);
  ASSERT_TRUE(link.GetNetProxy()->SendData("y", 1));
  // Had the handler's pause been armed, this SendData would end it early.
  EXPECT_EQ(platform::TakeLoopSleepArm(), nullptr) << "the handler's pause must last its full time";
}

// The handler reconnects, so traffic must flow both ways on the second connection.
TEST_F(KeepingLinkTest, HandlerThatReconnectsResumesOnTheNewConnection) {
  ScriptedHandler handler;
  IGameServerProcess& link = StartLink();
  handler.reconnectWith = &link;
  link.SetDisconnectHandler(&ScriptedHandler::Call, &handler);

  m_Simulator.CloseConnection();
  ASSERT_TRUE(m_Simulator.WaitForConnections(2, kBound));
  EXPECT_TRUE(m_Log.WaitFor(LogLevel::Warn, "GameServerProcess::Reconnect! m_IP = 127.0.0.1 m_Port = " +
                                               std::to_string(m_Simulator.Port())));
  // The server may accept before the link's connect call has returned.
  EXPECT_TRUE(WaitUntil([&] { return link.IsConnected(); }, kBound));

  // Proves the send side writes on the new connection.
  ASSERT_TRUE(Proxy().SendData("after", 5));
  ASSERT_TRUE(m_Simulator.WaitForPackets(1, kBound));
  EXPECT_EQ(m_Simulator.TakeReceived().at(0).body, "after");
  // Proves the receive side reads the new connection, sessions 1 to 3 in order.
  ASSERT_TRUE(m_Simulator.SendBurst(3, 20));
  for (uint32_t i = 1; i <= 3; ++i) {
    MMORPG::MMORPGPacket* packet = NextReceived();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->GetHead()->SessionID, i);
    Proxy().FreePacket(packet);
  }
}

// Sent bytes are whole frames, 6 + 9 + 100 = 115; received bytes are payloads without the frame
// head, 9 + 100 = 109.
TEST_F(EchoLinkTest, SentBytesCountFramesAndReceivedBytesCountPayloads) {
  IGameServerProcess& link = StartLink();
  const std::string body = PatternBody(1, 100);
  ASSERT_TRUE(Proxy().SendData(body.data(), 100));
  MMORPG::MMORPGPacket* echo = NextReceived();
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(BodyOf(*echo), body);
  EXPECT_EQ(echo->GetHead()->SrcServerType, stGameServer);
  Proxy().FreePacket(echo);
  EXPECT_EQ(link.GetSendBytes(), 6u + 9 + 100);
  EXPECT_EQ(link.GetRecvBytes(), 9u + 100);
}

// The link's threads, and a host thread, keep free packets in caches of
// their own; when they end the packets go back to the pool, free, and the
// count of packets out comes back to where it was.
TEST_F(EchoLinkTest, ThreadsThatEndAtTeardownGiveTheirCachedPacketsBack) {
  constexpr int kEach = 300;
  // The comma operator calls GetPacketPool first, so the pool exists before its count is read.
  const int32_t outBefore = (MMORPG::GetPacketPool(), MMORPG::GetCount());
  StartLink();
  const std::string body = PatternBody(2, 32);
  std::thread otherHost([&] {
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(Proxy().SendData(body.data(), 32));
  });
  for (int i = 0; i < kEach; ++i) EXPECT_TRUE(Proxy().SendData(body.data(), 32));
  otherHost.join();
  // 300 sends from each of the two threads come back as 600 echoes.
  ASSERT_TRUE(FreeEchoes(2 * kEach));

  FreeGameServerProcess();
  MMORPG::MMORPGPacketPool& pool = *MMORPG::GetPacketPool();
  EXPECT_EQ(MMORPG::GetCount(), outBefore);
  // Every packet that was not already out before the test is free again in the pool.
  EXPECT_EQ(pool.EmptyCount(), pool.Count() - outBefore);
  ExpectEveryFreePacketTakenOnce(pool);
}

TEST_F(EchoLinkTest, RecorderThreeHoldsExactlyWhatCrossedTheWire) {
  PackRecorder& recorder = RecordingLinkRecorder();
  OneWayPackRec& sent = recorder.GetSendRecorder();
  OneWayPackRec& received = recorder.GetRecvRecorder();

  StartLink();
  // The empty body and the all-NUL body check that lengths, not content, bound each frame.
  std::vector<std::string> bodies = {"", "a", PatternBody(5, 300), std::string(4, '\0')};
  for (size_t i = 0; i < bodies.size(); ++i) {
    ASSERT_TRUE(Proxy().SendPack(0, 0, static_cast<int32_t>(i), 0, 2, bodies[i].data(),
                                 static_cast<int32_t>(bodies[i].size())));
  }
  ASSERT_TRUE(FreeEchoes(bodies.size()));
  // Recording stops before the checks, so nothing later can add a record.
  sent.SetEnable(false);
  received.SetEnable(false);

  ASSERT_EQ(sent.GetPackCount(), static_cast<int32_t>(bodies.size()));
  ASSERT_EQ(received.GetPackCount(), static_cast<int32_t>(bodies.size()));
  for (size_t i = 0; i < bodies.size(); ++i) {
    const sim::SimPacket out{.sessionId = static_cast<uint32_t>(i), .packOrder = 0, .type = 2,
                             .dest = stGameServer, .src = stMapServer, .body = bodies[i]};
    sim::SimPacket back = out;
    // The echo comes back with source and destination exchanged.
    std::swap(back.src, back.dest);
    EXPECT_EQ(sent.GetPack(static_cast<int32_t>(i))->m_Data, Frame(out)) << "the whole frame as written";
    // The receive recorder keeps the payload as cut, without the 6-byte frame head.
    EXPECT_EQ(received.GetPack(static_cast<int32_t>(i))->m_Data, Frame(back).substr(6)) << "the payload as cut";
  }
  sent.ClearPacks();
  received.ClearPacks();
}

TEST_F(KeepingLinkTest, FreeReturnsPromptlyWhileTheReceiveThreadIsBlocked) {
  ScriptedHandler handler;
  GetGameServerProcess()->SetDisconnectHandler(&ScriptedHandler::Call, &handler);
  StartLink();
  // Waits until the receive thread exists, so the free meets it blocked in its read.
  ASSERT_TRUE(WaitUntil([] { return GetThreadManager().GetThread(1) != nullptr; }, kBound));
  {
    Watchdog watchdog(std::chrono::seconds(20), "FreeGameServerProcess with a blocked receive");
    FreeGameServerProcess();
  }
  // Teardown must not call the disconnect handler nor log a connect error.
  EXPECT_EQ(handler.CallCount(), 0u) << "teardown is not a disconnect";
  EXPECT_FALSE(m_Log.Contains(LogLevel::Warn, "Connect Error"));
  EXPECT_EQ(GetThreadManager().GetThreadCount(), 0);
}

// The receive thread meets the host's Disconnect either blocked in its
// read (the stream ends) or before it (no connection); neither is the
// peer's close.
TEST_F(KeepingLinkTest, TheHostsDisconnectIsNotReportedAsThePeersClose) {
  IGameServerProcess& link = StartLink();
  ASSERT_TRUE(m_Simulator.SendRaw(Frame(GamePacket(1, "wake"))));
  MMORPG::MMORPGPacket* arrived = NextReceived();
  ASSERT_NE(arrived, nullptr);
  Proxy().FreePacket(arrived);
  link.Disconnect();
  ASSERT_TRUE(m_Log.WaitFor(LogLevel::Warn, "GameServerProcess : 252, Connect Error, "));
  const std::vector<std::string> warnings = m_Log.Texts(LogLevel::Warn);
  // The receive thread reports either the stream ending under its read or the system's text for a
  // socket with no connection; either one is accepted.
  const auto closedHere = [](const std::string& line) {
    return line.ends_with("this side closed the connection") ||
           line.ends_with("Transport endpoint is not connected");
  };
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), closedHere)) << testing::PrintToString(warnings);
  EXPECT_FALSE(m_Log.Contains(LogLevel::Warn, "the peer closed"));
}

TEST_F(KeepingLinkTest, SecondStartIsRefused) {
  IGameServerProcess& link = StartLink();
  // A second Start must only warn: the thread count stays at the two threads of the first.
  link.Start();
  EXPECT_TRUE(m_Log.Contains(LogLevel::Warn, "Start called again"));
  EXPECT_EQ(GetThreadManager().GetThreadCount(), 2);
}

}  // namespace
}  // namespace maplink::test
