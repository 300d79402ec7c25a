// A fault soak: a game server that closes and resets the connection in the
// middle of frames at random points, stalls its reading and floods, while
// the host sends and receives and its handler reconnects. Every packet the
// host receives must be one the server sent, whole and in order (packets in
// flight when a connection breaks may be lost, never forged).
//
// The soak lasts MAPLINK_FAULT_SOAK_SECONDS seconds (3 unless set), so CI
// runs a short bounded version and a longer one is a matter of the setting.
//
// A reset storm: round after round, the server writes a few whole frames and
// half of one, waits for the host to take them and resets the connection,
// while the host keeps sending. Both worker threads fail on each reset and
// both handlers reconnect; every round's frames must reach the host. The
// storm lasts MAPLINK_RESET_STORM_ROUNDS rounds (200 unless set).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "LinkFixture.h"
#include "common/EnvSetting.h"
#include "SimFrame.h"
#include "common/Watchdog.h"
#include "packet/MMORPGPacketPool.h"

namespace maplink::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

int SoakSeconds() { return static_cast<int>(EnvPositiveNumber("MAPLINK_FAULT_SOAK_SECONDS", 3)); }

int StormRounds() { return static_cast<int>(EnvPositiveNumber("MAPLINK_RESET_STORM_ROUNDS", 200)); }

size_t BodySize(uint32_t sequence) { return sequence * 37 % 2000; }

void AppendPacket(std::string& frames, uint32_t sequence) {
  sim::AppendFrame(frames, {.sessionId = sequence, .packOrder = 1, .type = 9, .dest = stMapServer,
                            .src = stGameServer, .body = PatternBody(sequence, BodySize(sequence))});
}

int32_t ReconnectOrPause(void* link) { return static_cast<IGameServerProcess*>(link)->Reconnect() ? 0 : 20; }

// The host's two threads while the server misbehaves: one takes every
// packet and checks that it is whole and later than the one before, one
// keeps sending. Both end when the object goes (or at Stop).
class BusyHost {
 public:
  explicit BusyHost(IMapServerNetProxy& proxy)
      : m_Receiver([this, &proxy] { Receive(proxy); }), m_Sender([this, &proxy] { Send(proxy); }) {}
  ~BusyHost() { Stop(); }
  BusyHost(const BusyHost&) = delete;
  BusyHost& operator=(const BusyHost&) = delete;

  void Stop() {
    m_Stop.store(true);
    if (m_Receiver.joinable()) m_Receiver.join();
    if (m_Sender.joinable()) m_Sender.join();
  }
  uint32_t LastReceived() const { return m_LastReceived.load(); }
  uint64_t Received() const { return m_Received.load(); }
  uint64_t Damaged() const { return m_Damaged.load(); }
  uint64_t Sent() const { return m_Sent.load(); }

 private:
  void Receive(IMapServerNetProxy& proxy) {
    while (!m_Stop.load()) {
      MMORPG::MMORPGPacket* packet = proxy.RecvPacket();
      if (packet == nullptr) {
        std::this_thread::yield();
        continue;
      }
      const tagPackHead& head = *packet->GetHead();
      const bool whole = head.SessionID > m_LastReceived.load() && head.packType == 9 && head.PackOrder == 1 &&
                         BodyOf(*packet) == PatternBody(head.SessionID, BodySize(head.SessionID));
      if (!whole) m_Damaged.fetch_add(1);
      m_LastReceived.store(head.SessionID);
      m_Received.fetch_add(1);
      proxy.FreePacket(packet);
    }
  }
  void Send(IMapServerNetProxy& proxy) {
    const std::string body = PatternBody(7, 200);
    while (!m_Stop.load()) {
      if (proxy.SendData(body.data(), static_cast<int32_t>(body.size()))) {
        m_Sent.fetch_add(1);
      } else {
        std::this_thread::yield();
      }
    }
  }

  std::atomic<bool> m_Stop{false};
  std::atomic<uint32_t> m_LastReceived{0};
  std::atomic<uint64_t> m_Received{0};
  std::atomic<uint64_t> m_Damaged{0};
  std::atomic<uint64_t> m_Sent{0};
  std::thread m_Receiver;
  std::thread m_Sender;
};

class LinkFaultSoakTest : public LinkFixture {
 protected:
  LinkFaultSoakTest() : LinkFixture({.echo = false}) {}
};

TEST_F(LinkFaultSoakTest, WhatArrivesIsWhatTheServerSentWholeAndInOrder) {
  const int seconds = SoakSeconds();
  Watchdog watchdog(std::chrono::seconds(seconds + 120), "fault soak");
  const int32_t packetsOutBefore = MMORPG::GetCount();
  IGameServerProcess* link = GetGameServerProcess();
  link->SetDisconnectHandler(&ReconnectOrPause, link);
  StartLink();
  IMapServerNetProxy& proxy = Proxy();

  BusyHost host(proxy);

  std::mt19937 random(2024);
  uint32_t sequence = 0;
  uint64_t framesSent = 0, cuts = 0, closes = 0, resets = 0, stalls = 0, floods = 0;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(seconds);
  while (SteadyClock::now() < deadline && host.Damaged() == 0) {
    std::string frames;
    switch (random() % 4) {
      case 0: {  // a burst
        const uint32_t count = 1 + random() % 200;
        for (uint32_t i = 0; i < count; ++i) AppendPacket(frames, ++sequence);
        if (m_Simulator.SendRaw(frames)) framesSent += count;
        break;
      }
      case 1: {  // a few frames, part of one more, then the connection breaks
        const uint32_t count = random() % 5;
        for (uint32_t i = 0; i < count; ++i) AppendPacket(frames, ++sequence);
        std::string cut;
        AppendPacket(cut, ++sequence);
        frames += cut.substr(0, 1 + random() % (cut.size() - 1));
        const uint64_t connections = m_Simulator.Connections();
        if (m_Simulator.SendRaw(frames)) framesSent += count;
        ++cuts;
        if (random() % 2 == 0) {
          m_Simulator.CloseConnection();
          ++closes;
        } else {
          m_Simulator.ResetConnection();
          ++resets;
        }
        EXPECT_TRUE(m_Simulator.WaitForConnections(connections + 1, kBound)) << "the handler reconnects";
        break;
      }
      case 2: {  // the server stops reading while the host sends
        m_Simulator.SetStalled(true);
        WaitUntil([&] { return link->GetSendQueueCount() >= 2000; }, 200ms);
        m_Simulator.SetStalled(false);
        ++stalls;
        break;
      }
      default: {  // a flood
        for (uint32_t i = 0; i < 5000; ++i) AppendPacket(frames, ++sequence);
        if (m_Simulator.SendRaw(frames)) framesSent += 5000;
        ++floods;
        break;
      }
    }
  }

  // Still working: a last burst arrives whole (sent again when a connection
  // that was just breaking swallowed it).
  bool lastArrived = false;
  for (int attempt = 0; attempt < 20 && !lastArrived; ++attempt) {
    WaitUntil([&] { return link->IsConnected() && m_Simulator.HasConnection(); }, kBound);
    std::string last;
    for (int i = 0; i < 10; ++i) AppendPacket(last, ++sequence);
    if (m_Simulator.SendRaw(last)) {
      framesSent += 10;
      lastArrived = WaitUntil([&] { return host.LastReceived() == sequence; }, 2s);
    }
  }
  EXPECT_TRUE(lastArrived);
  host.Stop();

  RefusedInput refused{};
  ASSERT_TRUE(link->GetRefusedInput(&refused));
  std::printf(
      "[ figure   ] %d s: server sent %llu frames (%u numbered), host received %llu, damaged %llu; %llu cuts "
      "(%llu closes, %llu resets), %llu connections, %llu stale half frames dropped, %llu stalls, %llu floods; "
      "host sent %llu, server received %llu\n",
      seconds, static_cast<unsigned long long>(framesSent), sequence,
      static_cast<unsigned long long>(host.Received()), static_cast<unsigned long long>(host.Damaged()),
      static_cast<unsigned long long>(cuts), static_cast<unsigned long long>(closes),
      static_cast<unsigned long long>(resets), static_cast<unsigned long long>(m_Simulator.Connections()),
      static_cast<unsigned long long>(refused.StaleFrames), static_cast<unsigned long long>(stalls),
      static_cast<unsigned long long>(floods), static_cast<unsigned long long>(host.Sent()),
      static_cast<unsigned long long>(m_Simulator.PacketsReceived()));
  EXPECT_EQ(host.Damaged(), 0u);
  EXPECT_EQ(refused.BadMarker + refused.OverLongLength + refused.ShortPayload, 0u)
      << "a cut frame is never read as another";
  FreeGameServerProcess();
  EXPECT_EQ(MMORPG::GetCount(), packetsOutBefore) << "every pooled packet went back";
}

TEST_F(LinkFaultSoakTest, ResetStormLosesNoRoundsFramesAndForgesNone) {
  constexpr uint32_t kWholePerRound = 3;
  const int rounds = StormRounds();
  Watchdog watchdog(std::chrono::seconds(rounds + 120), "reset storm");
  IGameServerProcess* link = GetGameServerProcess();
  link->SetDisconnectHandler(&ReconnectOrPause, link);
  StartLink();
  IMapServerNetProxy& proxy = Proxy();

  BusyHost host(proxy);

  uint32_t sequence = 0;
  int lostRounds = 0;
  for (int round = 0; round < rounds && lostRounds == 0 && host.Damaged() == 0; ++round) {
    ASSERT_TRUE(m_Simulator.WaitForConnections(static_cast<uint64_t>(round) + 1, kBound)) << "round " << round;
    std::string frames;
    for (uint32_t i = 0; i < kWholePerRound; ++i) AppendPacket(frames, ++sequence);
    const uint32_t roundsLast = sequence;
    std::string cut;
    AppendPacket(cut, sequence + 1);
    frames += cut.substr(0, cut.size() / 2);
    ASSERT_TRUE(m_Simulator.SendRaw(frames)) << "round " << round;
    if (!WaitUntil([&] { return host.LastReceived() == roundsLast; }, 5s)) ++lostRounds;
    m_Simulator.ResetConnection();
  }
  host.Stop();
  EXPECT_EQ(lostRounds, 0) << "a handler closed the connection the other had just made";
  EXPECT_EQ(host.Damaged(), 0u);
  EXPECT_EQ(host.Received(), sequence) << "every frame of every round, once";
}

}  // namespace
}  // namespace maplink::test
