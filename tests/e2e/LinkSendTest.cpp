// The link's send loop against the game-server simulator, run by the test
// thread itself through a send seam: which sends it makes, and what a failed
// write loses and keeps.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "link/GameServerProcess.h"
#include "packet/MMORPGPacketPool.h"
#include "platform/LastError.h"
#include "platform/SocketSender.h"

namespace maplink::test {
namespace {

constexpr size_t kFrameOverhead = 6 + 9;  // frame head and packet header

// Records the length of every send; fails one chosen call; writes through
// the real socket otherwise. The test thread's only.
class SeamSender final : public platform::SocketSender {
 public:
  int32_t Send(platform::SocketHandle socket, const void* data, int32_t length) override {
    const int call = static_cast<int>(m_Lengths.size());
    m_Lengths.push_back(length);
    if (call == m_FailingCall) {
      platform::SetLastError(ECONNRESET);
      return -1;
    }
    return platform::SystemSocketSender().Send(socket, data, length);
  }
  void FailCall(int call) { m_FailingCall = call; }
  const std::vector<int32_t>& Lengths() const { return m_Lengths; }

 private:
  std::vector<int32_t> m_Lengths;
  int m_FailingCall = -1;
};

int32_t ReconnectOrPause(void* link) { return static_cast<GameServerProcess*>(link)->Reconnect() ? 0 : 20; }
int32_t Pause(void*) { return 7; }

class LinkSendTest : public LinkFixture {
 protected:
  LinkSendTest() : LinkFixture({.echo = false, .keepPackets = true}) {}

  // Queues one packet per body, session ids from firstSession on.
  static void Queue(GameServerProcess& link, const std::vector<size_t>& bodySizes, uint32_t firstSession) {
    uint32_t session = firstSession;
    for (const size_t size : bodySizes) {
      const std::string body = PatternBody(session, size);
      ASSERT_TRUE(link.GetNetProxy()->SendPack(0, 0, static_cast<int32_t>(session), 0, 1, body.data(),
                                               static_cast<int32_t>(size)));
      ++session;
    }
  }

  // The session ids of the next "count" packets the simulator received, each
  // body checked whole.
  std::vector<uint32_t> ReceivedSessions(size_t count, const std::vector<size_t>& bodySizeOf) {
    m_Expected += count;
    EXPECT_TRUE(m_Simulator.WaitForPackets(m_Expected, kBound));
    std::vector<uint32_t> sessions;
    for (const sim::SimPacket& packet : m_Simulator.TakeReceived()) {
      sessions.push_back(packet.sessionId);
      EXPECT_EQ(packet.body, PatternBody(packet.sessionId, bodySizeOf.at(packet.sessionId - 1)))
          << "session " << packet.sessionId;
    }
    return sessions;
  }

  // Packets the simulator has received over the whole test.
  uint64_t m_Expected = 0;
};

// The stream's 8190 usable bytes decide the sends: frames that fit go out
// together at the flush, one that does not fit sends what is buffered
// first, one larger than the buffer goes out directly. Framing in place and
// framing for the recorder must make the same sends and the same bytes.
TEST_F(LinkSendTest, SendsFollowTheStreamsUsableBytesWhetherFramesAreRecordedOrNot) {
  struct Case {
    std::vector<size_t> frames;
    std::vector<int32_t> sends;
  };
  const Case cases[] = {
      {{8190}, {8190}},
      {{8191}, {8191}},
      {{4000, 4190}, {8190}},
      {{4000, 4191}, {4000, 4191}},
      {{100, 9000}, {100, 9000}},
      {{9000, 100}, {9000, 100}},
      {{15, 15, 15}, {45}},
  };
  for (const bool recorded : {false, true}) {
    if (recorded) RecordingLinkRecorder();
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.frames) + (recorded ? " recorded" : ""));
      SeamSender sender;
      std::vector<size_t> bodies;
      for (const size_t frame : c.frames) bodies.push_back(frame - kFrameOverhead);
      {
        GameServerProcess link(sender);
        ASSERT_TRUE(link.Connect("127.0.0.1", m_Simulator.Port()));
        link.Start();  // registered, not started: the test runs the send loop itself
        Queue(link, bodies, 1);
        EXPECT_EQ(link.SendToGameServerProc(0), 0);
        EXPECT_EQ(sender.Lengths(), c.sends);
        std::vector<uint32_t> expected;
        for (uint32_t session = 1; session <= bodies.size(); ++session) expected.push_back(session);
        EXPECT_EQ(ReceivedSessions(bodies.size(), bodies), expected);
      }
      ASSERT_TRUE(m_Simulator.WaitForNoConnection(kBound));
      EXPECT_TRUE(m_Simulator.TakeReceived().empty()) << "nothing more came";
    }
  }
  GetPackRecorderManager().FindRecorder(GameServerProcess::kRecorderIndex)->GetSendRecorder().ClearPacks();
}

// A failed write loses the bytes buffered in the stream and the packet being
// written, nothing else: what the run had taken but not yet written leaves
// first on the next run, in order, and every packet is counted and recorded
// once. Bytes buffered when the write failed are never sent later, on the
// handler's new connection or on the one that is kept.
TEST_F(LinkSendTest, AFailedWriteKeepsWhatWasNotWrittenQueuedInOrderAndCountsEachPacketOnce) {
  struct Case {
    const char* name;
    std::vector<size_t> bodies;
    int failingCall;
    std::vector<uint32_t> onFailedConnection;
    int32_t leftQueued;
    bool reconnects;
  };
  // Frames of 3015 bytes: the buffer takes two, the fifth write fails while
  // sending the third and fourth.
  const std::vector<size_t> tenOf3000(10, 3000);
  const Case cases[] = {
      {"a write in the middle of a batch", tenOf3000, 1, {1, 2}, 5, true},
      {"the same, the handler keeping the connection", tenOf3000, 1, {1, 2}, 5, false},
      {"the flush after the batch", {100, 100, 100}, 0, {}, 0, true},
      {"the same, the handler keeping the connection", {100, 100, 100}, 0, {}, 0, false},
      {"a frame larger than the buffer, sent directly", {100, 9000, 100}, 1, {1}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneWayPackRec& recorded = RecordingLinkRecorder().GetSendRecorder();
    const int32_t packetsOutBefore = MMORPG::GetCount();
    SeamSender sender;
    sender.FailCall(c.failingCall);
    const uint64_t connectionsBefore = m_Simulator.Connections();
    std::vector<size_t> bodies = c.bodies;
    {
      GameServerProcess link(sender);
      link.SetDisconnectHandler(c.reconnects ? &ReconnectOrPause : &Pause, &link);
      ASSERT_TRUE(link.Connect("127.0.0.1", m_Simulator.Port()));
      link.Start();  // registered, not started: the test runs the send loop itself
      Queue(link, bodies, 1);

      EXPECT_EQ(link.SendToGameServerProc(0), c.reconnects ? 0 : 7) << "the handler's answer";
      EXPECT_TRUE(m_Log.Contains(LogLevel::Warn, "send failed Reason = "));
      EXPECT_EQ(link.GetSendQueueCount(), c.leftQueued);
      const size_t handed = bodies.size() - static_cast<size_t>(c.leftQueued);
      uint64_t handedBytes = 0;
      for (size_t i = 0; i < handed; ++i) handedBytes += bodies[i] + kFrameOverhead;
      EXPECT_EQ(link.GetSendBytes(), handedBytes) << "counted: the packets handed to the stream";
      EXPECT_EQ(recorded.GetPackCount(), static_cast<int32_t>(handed));

      // Queued after the failure: leaves after what was put back.
      bodies.push_back(50);
      Queue(link, {50}, static_cast<uint32_t>(bodies.size()));
      EXPECT_EQ(link.SendToGameServerProc(0), 0);
      EXPECT_EQ(link.GetSendQueueCount(), 0);

      std::vector<uint32_t> expected = c.onFailedConnection;
      for (uint32_t session = static_cast<uint32_t>(handed) + 1; session <= bodies.size(); ++session) {
        expected.push_back(session);
      }
      EXPECT_EQ(ReceivedSessions(expected.size(), bodies), expected);
      EXPECT_EQ(m_Simulator.Connections(), connectionsBefore + (c.reconnects ? 2 : 1));

      uint64_t allBytes = 0;
      for (const size_t size : bodies) allBytes += size + kFrameOverhead;
      EXPECT_EQ(link.GetSendBytes(), allBytes) << "each packet counted once";
      ASSERT_EQ(recorded.GetPackCount(), static_cast<int32_t>(bodies.size()));
      for (uint32_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(recorded.GetPack(static_cast<int32_t>(i))->m_Data.substr(6, 4),
                  std::string({static_cast<char>(i + 1), 0, 0, 0}))
            << "recorded once, in order: record " << i;
      }
      EXPECT_EQ(MMORPG::GetCount(), packetsOutBefore) << "every packet is back in the pool";
    }
    ASSERT_TRUE(m_Simulator.WaitForNoConnection(kBound));
    EXPECT_TRUE(m_Simulator.TakeReceived().empty()) << "nothing more came";
    recorded.ClearPacks();
  }
}

// A host may switch a packet's own framing (CRC, the 2-byte length) and
// then free it; the pool hands that packet out again for a later SendPack.
// The link frames every packet with its own settings all the same, so the
// server reads every frame, and the recorder keeps those very bytes.
TEST_F(LinkSendTest, APacketsOwnFramingSettingsNeverReachTheWire) {
  struct Case {
    const char* name;
    void (*set)(MMORPG::MMORPGPacket&);
  };
  const Case cases[] = {
      {"CRC on", [](MMORPG::MMORPGPacket& p) { p.m_Dispatcher->SetUseCrc(true); }},
      {"2-byte length", [](MMORPG::MMORPGPacket& p) { p.m_Dispatcher->SetLenMode(0); }},
  };
  constexpr int kPackets = 8;
  const std::vector<size_t> bodies(kPackets, 300);
  OneWayPackRec& recorded = RecordingLinkRecorder().GetSendRecorder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameServerProcess link(platform::SystemSocketSender());
    ASSERT_TRUE(link.Connect("127.0.0.1", m_Simulator.Port()));
    link.Start();  // registered, not started: the test runs the send loop itself
    IMapServerNetProxy& proxy = *link.GetNetProxy();
    std::vector<MMORPG::MMORPGPacket*> taken;
    for (int i = 0; i < kPackets; ++i) taken.push_back(proxy.NewPacket());
    for (MMORPG::MMORPGPacket* packet : taken) {
      c.set(*packet);
      proxy.FreePacket(packet);
    }
    recorded.ClearPacks();
    Queue(link, bodies, 1);
    EXPECT_EQ(link.SendToGameServerProc(0), 0);
    std::vector<uint32_t> expected;
    for (uint32_t session = 1; session <= kPackets; ++session) expected.push_back(session);
    EXPECT_EQ(ReceivedSessions(kPackets, bodies), expected);
    EXPECT_EQ(m_Simulator.Malformed(), 0u);
    ASSERT_EQ(recorded.GetPackCount(), kPackets);
    for (int i = 0; i < kPackets; ++i) {
      EXPECT_EQ(recorded.GetPack(i)->m_Data.size(), kFrameOverhead + 300) << "a 4-byte length and no CRC";
    }
    link.Disconnect();
    ASSERT_TRUE(m_Simulator.WaitForNoConnection(kBound));
  }
  recorded.ClearPacks();
}

}  // namespace
}  // namespace maplink::test
