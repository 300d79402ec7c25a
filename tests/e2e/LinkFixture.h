#pragma once

#include <gtest/gtest.h>
#include <maplink/IGameServerProcess.h>
#include <maplink/IMapServerNetProxy.h>
#include <maplink/MMORPGPacket.h>

#include <chrono>
#include <string>

#include "GameServerSimulator.h"
#include "LogCapture.h"
#include "common/PacketBodies.h"
#include "common/WaitUntil.h"
#include "link/GameServerProcess.h"
#include "recorder/PackRecorderManager.h"
#include "threads/ThreadManager.h"

namespace maplink::test {

inline constexpr auto kBound = std::chrono::seconds(20);

// A game-server simulator on loopback and the module's link connected to it.
// Every test ends with FreeGameServerProcess, which also ends every thread
// of the module's thread manager.
class LinkFixture : public ::testing::Test {
 protected:
  explicit LinkFixture(sim::SimulatorOptions options = {}) : m_Simulator(options) {}

  void SetUp() override { ASSERT_TRUE(m_Simulator.Start()); }

  void TearDown() override {
    FreeGameServerProcess();
    EXPECT_EQ(GetThreadManager().GetThreadCount(), 0);
    m_Simulator.Stop();
  }

  // The link, connected to the simulator, its threads running.
  IGameServerProcess& StartLink() {
    IGameServerProcess* link = GetGameServerProcess();
    EXPECT_TRUE(link->Connect("127.0.0.1", m_Simulator.Port()));
    EXPECT_TRUE(m_Simulator.WaitForConnections(1, kBound));
    link->Start();
    GetThreadManager().StartAll();
    return *link;
  }

  IMapServerNetProxy& Proxy() { return *GetGameServerProcess()->GetNetProxy(); }

  // The link's recorder (3), added if missing, emptied, recording both ways.
  static PackRecorder& RecordingLinkRecorder() {
    PackRecorder* recorder = GetPackRecorderManager().FindRecorder(GameServerProcess::kRecorderIndex);
    if (recorder == nullptr) recorder = GetPackRecorderManager().AddRecorder(GameServerProcess::kRecorderIndex);
    for (OneWayPackRec* direction : {&recorder->GetSendRecorder(), &recorder->GetRecvRecorder()}) {
      direction->ClearPacks();
      direction->SetEnable(true);
    }
    return *recorder;
  }

  // Takes and gives back "count" received packets; false when one did not
  // come in time.
  bool FreeEchoes(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      MMORPG::MMORPGPacket* echo = NextReceived();
      if (echo == nullptr) return false;
      Proxy().FreePacket(echo);
    }
    return true;
  }

  // Waits for a received packet and takes it; null when none came in time.
  MMORPG::MMORPGPacket* NextReceived() {
    MMORPG::MMORPGPacket* packet = nullptr;
    WaitUntil([&] { return (packet = Proxy().RecvPacket()) != nullptr; }, kBound);
    return packet;
  }

  sim::GameServerSimulator m_Simulator;
  LogCapture m_Log;
};

}  // namespace maplink::test
