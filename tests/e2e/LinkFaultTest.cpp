// The link under ordinary faults, through its interface as a host uses it:
// hostile peers, connects that cannot complete, teardown while a handler is
// busy, writes that fail in the middle of a batch, a send thread that has
// ended, and bodies too long for a frame.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LinkFixture.h"
#include "common/PortWithoutListener.h"
#include "SimFrame.h"
#include "common/FullBacklogListener.h"
#include "common/HeldResolver.h"
#include "common/Watchdog.h"
#include "link/GameServerProcess.h"
#include "platform/LastError.h"
#include "platform/Socket.h"
#include "platform/SocketSender.h"

namespace maplink::test {
namespace {

using namespace std::chrono_literals;

sim::SimPacket GamePacket(uint32_t sessionId, std::string body) {
  return {.sessionId = sessionId, .packOrder = 3, .type = 7, .dest = stMapServer, .src = stGameServer,
          .body = std::move(body)};
}

std::string Frame(uint32_t sessionId, size_t bodySize) {
  std::string frame;
  sim::AppendFrame(frame, GamePacket(sessionId, PatternBody(sessionId, bodySize)));
  return frame;
}

// A frame head with the given length field and nothing after it.
std::string HeadWithLength(uint32_t length) {
  std::string head("\xFF\xCC", 2);
  for (int i = 0; i < 4; ++i) head.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return head;
}

int32_t ReconnectOrPause(void* link) { return static_cast<IGameServerProcess*>(link)->Reconnect() ? 0 : 20; }

class HostilePeerTest : public LinkFixture {
 protected:
  HostilePeerTest() : LinkFixture({.echo = false}) {}

  IGameServerProcess& StartReconnectingLink() {
    IGameServerProcess* link = GetGameServerProcess();
    link->SetDisconnectHandler(&ReconnectOrPause, link);
    return StartLink();
  }

  // Takes packets until sessionId has come; every one taken must be the
  // next good packet, whole. Returns whether sessionId came in order.
  bool ReceiveGoodPacketsUpTo(uint32_t sessionId) {
    while (m_NextGood <= sessionId) {
      MMORPG::MMORPGPacket* packet = NextReceived();
      if (packet == nullptr) return false;
      const tagPackHead& head = *packet->GetHead();
      const bool expected = head.SessionID == m_NextGood && head.packType == 7 && head.PackOrder == 3 &&
                            BodyOf(*packet) == PatternBody(m_NextGood, BodySize(m_NextGood));
      Proxy().FreePacket(packet);
      EXPECT_TRUE(expected) << "forged or out of order: session " << head.SessionID << ", expected "
                            << m_NextGood;
      if (!expected) return false;
      ++m_NextGood;
    }
    return true;
  }

  static size_t BodySize(uint32_t sessionId) { return 10 + sessionId * 7 % 300; }
  std::string GoodFrame() {
    const uint32_t sessionId = m_NextToSend++;
    return Frame(sessionId, BodySize(sessionId));
  }

  // Waits until the link has read every byte the peer sent.
  bool LinkHasReadEverything() {
    return WaitUntil([&] {
      int32_t pending = -1;
      IGameServerProcess* link = GetGameServerProcess();
      return link->IsConnected() && platform::PendingReceiveBytes(link->GetSocket(), pending) && pending == 0;
    }, kBound);
  }

  RefusedInput Refused() {
    RefusedInput counts{};
    EXPECT_TRUE(GetGameServerProcess()->GetRefusedInput(&counts));
    return counts;
  }

  uint32_t m_NextGood = 1;
  uint32_t m_NextToSend = 1;
};

TEST_F(HostilePeerTest, NothingForgedNothingAcceptedLostStillReadingLogBounded) {
  IGameServerProcess& link = StartReconnectingLink();
  std::mt19937 random(5);
  // No FF byte, so no frame head can start inside it, and short enough to
  // arrive in one read: exactly one refusal.
  auto randomGarbage = [&] {
    std::string bytes(200, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() % 0xFF);
    return bytes;
  };
  std::string zeroLengthFrames;
  for (int i = 0; i < 1'000'000; ++i) zeroLengthFrames += HeadWithLength(0);

  struct Row {
    const char* name;
    std::function<void()> hostile;
    // What the row must have refused, counted by the link.
    uint64_t RefusedInput::*counter;
    uint64_t refusals;
  };
  const auto sendThenHostile = [&](std::string hostile) {
    // A good frame first in the same write: accepted before the refusal, it
    // must not be lost by it.
    ASSERT_TRUE(m_Simulator.SendRaw(GoodFrame() + hostile));
  };
  const auto halfFrameThen = [&](std::function<void()> cut) {
    ASSERT_TRUE(m_Simulator.SendRaw(GoodFrame()));
    const std::string half = Frame(0xDEAD, 100).substr(0, 44);
    ASSERT_TRUE(m_Simulator.SendRaw(half));
    ASSERT_TRUE(LinkHasReadEverything());
    const uint64_t connections = m_Simulator.Connections();
    cut();
    ASSERT_TRUE(m_Simulator.WaitForConnections(connections + 1, kBound)) << "the handler reconnects";
    ASSERT_TRUE(WaitUntil([&] { return link.IsConnected(); }, kBound));
    // The half frame is dropped once the new connection's first bytes are read.
    ASSERT_TRUE(m_Simulator.SendRaw(GoodFrame()));
  };
  const Row rows[] = {
      {"random garbage", [&] { sendThenHostile(randomGarbage()); }, &RefusedInput::BadMarker, 1},
      {"length field 0xFFFFFFFF", [&] { sendThenHostile(HeadWithLength(0xFFFFFFFF)); },
       &RefusedInput::OverLongLength, 1},
      {"length field 100 MiB - 1", [&] { sendThenHostile(HeadWithLength(100 * 1024 * 1024 - 1)); },
       &RefusedInput::OverLongLength, 1},
      {"length field 100 MiB + 1", [&] { sendThenHostile(HeadWithLength(100 * 1024 * 1024 + 1)); },
       &RefusedInput::OverLongLength, 1},
      {"length field 0", [&] { sendThenHostile(HeadWithLength(0)); }, &RefusedInput::ShortPayload, 1},
      {"a million zero-length frames", [&] { sendThenHostile(zeroLengthFrames); }, &RefusedInput::ShortPayload,
       1'000'000},
      {"one frame a byte per write",
       [&] {
         for (char byte : GoodFrame()) ASSERT_TRUE(m_Simulator.SendRaw(std::string(1, byte)));
       },
       &RefusedInput::BadMarker, 0},
      {"half a frame, then the end of the stream", [&] { halfFrameThen([&] { m_Simulator.CloseConnection(); }); },
       &RefusedInput::StaleFrames, 1},
      {"half a frame, then a reset", [&] { halfFrameThen([&] { m_Simulator.ResetConnection(); }); },
       &RefusedInput::StaleFrames, 1},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RefusedInput before = Refused();
    const size_t linesBefore = m_Log.Lines().size();
    const auto rowBegun = std::chrono::steady_clock::now();
    row.hostile();
    ASSERT_TRUE(WaitUntil([&] { return Refused().*row.counter >= before.*row.counter + row.refusals; }, kBound));
    ASSERT_TRUE(LinkHasReadEverything());
    // Still reading: good frames after the hostile bytes arrive, and every
    // good frame sent so far arrives exactly once, in order.
    std::string after = GoodFrame();
    after += GoodFrame();
    ASSERT_TRUE(m_Simulator.SendRaw(after));
    ASSERT_TRUE(ReceiveGoodPacketsUpTo(m_NextToSend - 1));
    EXPECT_EQ(Refused().*row.counter, before.*row.counter + row.refusals);
    EXPECT_EQ(link.GetRecvQueueCount(), 0) << "nothing forged arrived besides";
    // A few lines of each kind, then one a second per kind at most (a slow
    // build takes seconds over a million frames).
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - rowBegun);
    EXPECT_LE(m_Log.Lines().size() - linesBefore, 12u + 2 * static_cast<size_t>(seconds.count()))
        << "log output bounded";
  }
  EXPECT_TRUE(m_Log.Contains(LogLevel::Warn, "dropped 44 bytes of a frame the last connection cut off"));
  EXPECT_TRUE(m_Log.Contains(LogLevel::Warn, "GameServerProcess refused input so far: bad marker 1,"));
}

TEST(LinkConnectTest, FailedConnectLogsItsReasonAndTheHostCanReadIt) {
  LogCapture log;
  const uint16_t closedPort = PortWithoutListener();
  struct Case {
    const char* address;
    int32_t port;
    const char* socketText;
  };
  const Case cases[] = {
      {nullptr, 7000, "FlBlockSocket::socket() generated error"},
      {"", 7000, "FlBlockSocket::socket() generated error"},
      {"no such host!", 7000, "FlBlockSocket::socket() generated error"},
      {"127.0.0.1", closedPort, "FlBlockSocket::connect() generated error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address != nullptr ? c.address : "(null)");
    log.Clear();
    IGameServerProcess* link = GetGameServerProcess();
    EXPECT_FALSE(link->Connect(c.address, c.port));
    EXPECT_NE(std::strstr(link->GetLastErrorText(), c.socketText), nullptr) << link->GetLastErrorText();
    const std::vector<std::string> warnings = log.Texts(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("GameServerProcess::Connect to \""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(c.socketText), std::string::npos) << warnings[0];
    FreeGameServerProcess();
  }
}

TEST(LinkConnectTest, ConnectToAServerThatNeverAnswersReturnsFalseWithinItsLimit) {
  LogCapture log;
  FullBacklogListener server;
  IGameServerProcess* link = GetGameServerProcess();
  link->SetConnectTimeOut(300);
  {
    Watchdog watchdog(20s, "a connect limited to 300 ms");
    EXPECT_FALSE(link->Connect("127.0.0.1", server.Port()));
  }
  EXPECT_STREQ(link->GetLastErrorText(), "FlBlockSocket::connect() timed out after 300 ms");
  EXPECT_TRUE(log.Contains(LogLevel::Warn, "timed out after 300 ms"));
  FreeGameServerProcess();
}

// A handler that reconnects and answers 0, or a pause when that fails;
// reports when it has begun a Reconnect.
struct ReconnectingHandler {
  IGameServerProcess* link = nullptr;
  int32_t pauseOnFailure = 0;
  std::atomic<int> reconnects{0};
  std::atomic<int> succeeded{0};
  std::function<void()> beforeReconnect = [] {};
  std::string lastFailure;  // the handler's thread only

  static int32_t Call(void* self) { return static_cast<ReconnectingHandler*>(self)->Answer(); }
  int32_t Answer() {
    beforeReconnect();
    reconnects.fetch_add(1);
    if (!link->Reconnect()) {
      lastFailure = link->GetLastErrorText();
      return pauseOnFailure;
    }
    succeeded.fetch_add(1);
    return 0;
  }
};

TEST(LinkTeardownTest, FreeWhileAHandlersReconnectIsStuckReturnsAtOnce) {
  LogCapture log;
  FullBacklogListener server;
  IGameServerProcess* link = GetGameServerProcess();
  ReconnectingHandler handler;
  handler.link = link;
  handler.pauseOnFailure = 1000;  // what a map server typically answers
  link->SetDisconnectHandler(&ReconnectingHandler::Call, &handler);
  link->SetConnectTimeOut(100);
  EXPECT_FALSE(link->Connect("127.0.0.1", server.Port()));
  link->SetConnectTimeOut(0);  // from now on a connect waits for ever
  link->Start();
  GetThreadManager().StartAll();
  // The receive thread fails at once (not connected); its handler's
  // Reconnect then waits on the server that never answers.
  ASSERT_TRUE(WaitUntil([&] { return handler.reconnects.load() >= 1; }, kBound));
  const auto begun = std::chrono::steady_clock::now();
  {
    Watchdog watchdog(1s, "FreeGameServerProcess during a stuck Reconnect");
    FreeGameServerProcess();
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
  ::testing::Test::RecordProperty("teardown_ms", static_cast<int>(took.count()));
  EXPECT_EQ(handler.succeeded.load(), 0);
  EXPECT_EQ(GetThreadManager().GetThreadCount(), 0);
}

TEST(LinkTeardownTest, DisconnectEndsAConnectInProgressAtOnce) {
  FullBacklogListener server;
  IGameServerProcess* link = GetGameServerProcess();
  link->SetConnectTimeOut(0);
  std::atomic<bool> returned{false};
  Watchdog watchdog(20s, "Disconnect during a connect");
  std::thread connecting([&] {
    EXPECT_FALSE(link->Connect("127.0.0.1", server.Port()));
    returned.store(true);
  });
  EXPECT_TRUE(WaitUntil([&] {
    link->Disconnect();
    return returned.load();
  }, kBound));
  connecting.join();
  EXPECT_STREQ(link->GetLastErrorText(), "FlBlockSocket::connect() cancelled");
  FreeGameServerProcess();
}

TEST(LinkTeardownTest, DisconnectAndTeardownEndALookUpThatHangsAtOnce) {
  LogCapture log;
  {
    HeldResolver resolver;
    GameServerProcess link(platform::SystemSocketSender(), resolver);
    link.SetConnectTimeOut(0);
    bool connected = true;
    std::thread connecting([&] { connected = link.Connect("game.server.example", 7000); });
    ASSERT_TRUE(resolver.WaitUntilEntered());
    {
      Watchdog watchdog(1s, "Disconnect during a look-up that hangs");
      link.Disconnect();
      connecting.join();
    }
    EXPECT_FALSE(connected);
    EXPECT_STREQ(link.GetLastErrorText(), "FlBlockSocket::connect() cancelled");
  }
  HeldResolver resolver;
  auto link = std::make_unique<GameServerProcess>(platform::SystemSocketSender(), resolver);
  ReconnectingHandler handler;
  handler.link = link.get();
  handler.pauseOnFailure = 1000;
  link->SetDisconnectHandler(&ReconnectingHandler::Call, &handler);
  link->SetConnectTimeOut(100);
  EXPECT_FALSE(link->Connect("game.server.example", 7000));
  EXPECT_STREQ(link->GetLastErrorText(),
               "FlBlockSocket::connect() timed out after 100 ms: the look-up of \"game.server.example\" did not answer");
  link->SetConnectTimeOut(0);
  link->Start();
  GetThreadManager().StartAll();
  // The receive thread fails at once (not connected); its handler's
  // Reconnect then waits on the look-up that hangs.
  ASSERT_TRUE(resolver.WaitUntilEntered(2));
  {
    Watchdog watchdog(1s, "teardown during a handler's look-up that hangs");
    link.reset();
  }
  EXPECT_EQ(handler.succeeded.load(), 0);
  EXPECT_EQ(GetThreadManager().GetThreadCount(), 0);
}

class TeardownReconnectTest : public LinkFixture {
 protected:
  TeardownReconnectTest() : LinkFixture({.echo = false, .keepPackets = true}) {}
};

TEST_F(TeardownReconnectTest, AHandlersReconnectDuringTeardownMakesNoConnection) {
  IGameServerProcess* link = GetGameServerProcess();
  ReconnectingHandler handler;
  handler.link = link;
  handler.pauseOnFailure = -1;
  // The handler runs into the teardown: it reconnects only once
  // FreeGameServerProcess is ending the threads.
  handler.beforeReconnect = [&] { EXPECT_TRUE(m_Log.WaitFor(LogLevel::Info, "Thread Prepare Exit", kBound)); };
  link->SetDisconnectHandler(&ReconnectingHandler::Call, &handler);
  StartLink();
  m_Simulator.CloseConnection();
  ASSERT_TRUE(m_Simulator.WaitForNoConnection(kBound));
  ASSERT_TRUE(m_Log.WaitFor(LogLevel::Warn, "Connect Error"));
  {
    Watchdog watchdog(20s, "FreeGameServerProcess with a handler reconnecting");
    FreeGameServerProcess();
  }
  EXPECT_EQ(handler.reconnects.load(), 1);
  EXPECT_EQ(handler.succeeded.load(), 0) << "a Reconnect during teardown must fail";
  EXPECT_EQ(handler.lastFailure, "FlBlockSocket::connect() cancelled");
  EXPECT_EQ(m_Simulator.Connections(), 1u) << "and open no connection";
}

// Writes through the real socket but fails one chosen call.
class FailingSender final : public platform::SocketSender {
 public:
  explicit FailingSender(int failingCall) : m_FailingCall(failingCall) {}
  int32_t Send(platform::SocketHandle socket, const void* data, int32_t length) override {
    if (m_Calls++ == m_FailingCall) {
      platform::SetLastError(ECONNRESET);
      return -1;
    }
    return platform::SystemSocketSender().Send(socket, data, length);
  }
  int Calls() const { return m_Calls; }

 private:
  const int m_FailingCall;
  int m_Calls = 0;
};

int32_t AnswerSeven(void*) { return 7; }

TEST_F(TeardownReconnectTest, AWriteFailingInTheMiddleOfABatchEndsTheRunThroughTheHandler) {
  FailingSender sender(1);  // the second write: the first buffer full went out
  {
    GameServerProcess link(sender);
    link.SetDisconnectHandler(&AnswerSeven, nullptr);
    ASSERT_TRUE(link.Connect("127.0.0.1", m_Simulator.Port()));
    link.Start();  // registered, not started: the test runs the send loop itself
    // Ten 3000-byte packets: the buffer takes two frames, so writes happen
    // while the batch is still being drained.
    const std::string body = PatternBody(1, 3000);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(link.GetNetProxy()->SendData(body.data(), 3000));
    EXPECT_EQ(link.SendToGameServerProc(0), 7) << "the handler's answer";
    EXPECT_EQ(sender.Calls(), 2) << "nothing written after the failure";
    EXPECT_TRUE(m_Log.Contains(LogLevel::Warn, "GameServerProcess : 190, send failed Reason = "));
  }
}

// Fails its first write, after letting the test act while the write is
// under way; writes through the real socket after that.
class FailingFirstSender final : public platform::SocketSender {
 public:
  std::function<void()> duringFirstWrite = [] {};
  int32_t Send(platform::SocketHandle socket, const void* data, int32_t length) override {
    if (!m_Failed) {
      m_Failed = true;
      duringFirstWrite();
      platform::SetLastError(ECONNRESET);
      return -1;
    }
    return platform::SystemSocketSender().Send(socket, data, length);
  }

 private:
  bool m_Failed = false;
};

TEST_F(TeardownReconnectTest, AHandlersReconnectKeepsTheConnectionTheOtherThreadAlreadyMade) {
  FailingFirstSender sender;
  GameServerProcess link(sender);
  ReconnectingHandler handler;
  handler.link = &link;
  handler.pauseOnFailure = -1;
  link.SetDisconnectHandler(&ReconnectingHandler::Call, &handler);
  ASSERT_TRUE(link.Connect("127.0.0.1", m_Simulator.Port()));
  link.Start();  // registered, not started: the test runs the send loop itself
  ASSERT_TRUE(link.GetNetProxy()->SendData("lost", 4));
  // While the send thread's write on the first connection is failing, the
  // other thread has reconnected already.
  sender.duringFirstWrite = [&] {
    std::thread receiveSide([&] { EXPECT_TRUE(link.Reconnect()); });
    receiveSide.join();
    EXPECT_TRUE(m_Simulator.WaitForConnections(2, kBound));
  };
  EXPECT_EQ(link.SendToGameServerProc(0), 0) << "its handler's Reconnect succeeded";
  EXPECT_EQ(handler.succeeded.load(), 1);

  // The connection made first carries the next packet: no third one was made.
  ASSERT_TRUE(link.GetNetProxy()->SendData("next", 4));
  EXPECT_EQ(link.SendToGameServerProc(0), 0);
  ASSERT_TRUE(m_Simulator.WaitForPackets(1, kBound));
  EXPECT_EQ(m_Simulator.TakeReceived().at(0).body, "next");
  EXPECT_EQ(m_Simulator.Connections(), 2u);
}

TEST_F(TeardownReconnectTest, OnceTheSendThreadHasEndedNothingIsQueuedAndTheHostIsTold) {
  IGameServerProcess& link = StartLink();
  ASSERT_TRUE(WaitUntil([&] { return link.AreThreadsRunning(); }, kBound));
  m_Simulator.CloseConnection();
  // Without a handler both threads end: the receive thread at once, the
  // send thread at its next failed write.
  ASSERT_TRUE(WaitUntil([&] {
    Proxy().SendData("x", 1);
    return GetThreadManager().GetThread(0) == nullptr;
  }, kBound));
  EXPECT_FALSE(link.AreThreadsRunning());
  const int32_t queued = link.GetSendQueueCount();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Proxy().SendData("y", 1));
    EXPECT_FALSE(Proxy().SendPack(0, 0, 1, 0, 1, "z", 1));
  }
  EXPECT_EQ(link.GetSendQueueCount(), queued);
  EXPECT_EQ(m_Log.Count(LogLevel::Warn, "the send thread has ended"), 1) << "warned once";
}

TEST_F(TeardownReconnectTest, ABodyWhoseFrameWouldBeOverTheLimitIsRefused) {
  IGameServerProcess& link = *GetGameServerProcess();
  link.Start();  // not running: what is accepted stays queued
  constexpr int32_t kLargest = 100 * 1024 * 1024 - 6 - 9;
  const std::string body(static_cast<size_t>(kLargest) + 1, 'b');
  EXPECT_FALSE(Proxy().SendData(body.data(), kLargest + 1));
  EXPECT_FALSE(Proxy().SendPack(0, 0, 1, 0, 1, body.data(), kLargest + 1));
  EXPECT_EQ(m_Log.Count(LogLevel::Error, "would exceed 104857600 bytes"), 2);
  EXPECT_EQ(link.GetSendQueueCount(), 0);
  EXPECT_TRUE(Proxy().SendData(body.data(), kLargest)) << "the largest body that fits";
  EXPECT_EQ(link.GetSendQueueCount(), 1);
}

}  // namespace
}  // namespace maplink::test
