// The link's memory under a peer that never reads, a peer that floods a
// host that pauses, and a host that makes and frees its link over and over.
// Each figure is printed and recorded; the bounds checked are generous, the
// figures are for the reader. Under a sanitizer the memory figures mean
// nothing and are not checked.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "LinkFixture.h"
#include "common/Watchdog.h"
#include "packet/MMORPGPacketPool.h"
#include "platform/Process.h"

namespace maplink::test {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;
constexpr int kCycles = 200;
#else
constexpr bool kMeasuresMemory = true;
constexpr int kCycles = 5000;
#endif

constexpr int64_t kMiB = 1024 * 1024;

void Report(const char* name, double value, const char* unit) {
  std::printf("[ figure   ] %s = %.1f %s\n", name, value, unit);
  ::testing::Test::RecordProperty(name, std::to_string(value));
}

class LinkMemoryTest : public LinkFixture {
 protected:
  LinkMemoryTest() : LinkFixture({.echo = false}) {}
  void SetUp() override {
    LinkFixture::SetUp();
    MMORPG::GetPacketPool();  // the start size is there before any figure
  }
};

// Declared first, so it runs first: the process's peak is still its own.
TEST_F(LinkMemoryTest, PeerThatNeverReadsMeetsTheSendBoundAndMemoryComesBack) {
  constexpr int32_t kBodySize = 1000;
  constexpr int64_t kBoundBytes = 64 * kMiB;
  const uint64_t startKiB = platform::ResidentKilobytes();
  IGameServerProcess& link = StartLink();
  ASSERT_TRUE(link.SetSendQueueLimit(1'000'000, kBoundBytes));
  m_Simulator.SetStalled(true);

  const std::string body = PatternBody(1, kBodySize);
  int64_t accepted = 0;
  while (Proxy().SendData(body.data(), kBodySize)) ++accepted;
  // The queue holds the bound; what the socket buffers took came off it.
  EXPECT_GE(accepted, kBoundBytes / kBodySize);
  EXPECT_LE(link.GetSendQueueCount(), kBoundBytes / kBodySize);
  const auto refusing = std::chrono::steady_clock::now();
  for (int i = 0; i < 100'000; ++i) EXPECT_FALSE(Proxy().SendData(body.data(), kBodySize));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - refusing);
  EXPECT_LE(m_Log.Count(LogLevel::Warn, "send queue full"), 2 + seconds.count()) << "one line a second at most";
  EXPECT_TRUE(m_Log.Contains(LogLevel::Warn, "send queue full"));

  const uint64_t peakKiB = platform::PeakResidentKilobytes();
  m_Simulator.SetStalled(false);
  FreeGameServerProcess();
  const uint64_t endKiB = platform::ResidentKilobytes();
  Report("never_reading_peer_accepted_packets", static_cast<double>(accepted), "packets");
  Report("never_reading_peer_peak_over_start", static_cast<double>(peakKiB - startKiB) / 1024, "MiB");
  Report("never_reading_peer_resident_after_free_over_start",
         (static_cast<double>(endKiB) - static_cast<double>(startKiB)) / 1024, "MiB");
  if (kMeasuresMemory) {
    // The bound's bodies, about 300 bytes per queued packet (the packet
    // object, its place in the queue, the allocator's share), and slack for
    // the socket buffers and the allocator.
    const double marginMiB = static_cast<double>(kBoundBytes / kBodySize) * 300 / kMiB + 48;
    EXPECT_LE(static_cast<double>(peakKiB - startKiB) / 1024, static_cast<double>(kBoundBytes / kMiB) + marginMiB);
    EXPECT_LE(static_cast<double>(endKiB), static_cast<double>(startKiB) + 16 * 1024) << "resident memory comes back";
  }
  EXPECT_EQ(MMORPG::GetPacketPool()->Count(), MMORPG::MMORPGPacketPool::kInitSize);
}

TEST_F(LinkMemoryTest, FloodingPeerIsHeldAtTheReceiveBoundAndNothingIsDropped) {
  constexpr int32_t kBound = 2000;
  constexpr uint32_t kFlood = 50'000;
  constexpr uint32_t kBodySize = 100;
  // One read of the socket may carry this many packets past the bound.
  constexpr int32_t kOneBlock = 8192 / (6 + 9 + kBodySize) + 1;
  IGameServerProcess& link = StartLink();
  ASSERT_TRUE(link.SetRecvQueueLimit(kBound, 64 * kMiB));
  std::thread flood([&] { EXPECT_TRUE(m_Simulator.SendBurst(kFlood, kBodySize)); });

  // The host pauses: the queue fills to its bound and stays there.
  ASSERT_TRUE(WaitUntil([&] { return link.GetRecvQueueCount() >= kBound; }, maplink::test::kBound));
  int checks = 0;
  WaitUntil([&] {
    EXPECT_LE(link.GetRecvQueueCount(), kBound + kOneBlock);
    return ++checks == 200;
  }, maplink::test::kBound);

  // Then it takes everything: every packet, whole and in order.
  for (uint32_t session = 1; session <= kFlood; ++session) {
    MMORPG::MMORPGPacket* packet = NextReceived();
    ASSERT_NE(packet, nullptr) << session;
    ASSERT_EQ(packet->GetHead()->SessionID, session);
    ASSERT_EQ(packet->GetDataLen(), static_cast<int32_t>(kBodySize));
    for (uint32_t i = 0; i < kBodySize; ++i) {
      ASSERT_EQ(static_cast<uint8_t>(packet->GetData()[i]), static_cast<uint8_t>((session * 31 + i) & 0xFF));
    }
    Proxy().FreePacket(packet);
  }
  flood.join();
  EXPECT_EQ(link.GetRecvQueueCount(), 0);
}

TEST_F(LinkMemoryTest, CreateConnectStartFreeCyclesKeepResidentMemoryFlat) {
  Watchdog watchdog(600s, "create/connect/start/free cycles");
  const int32_t eventsBefore = GetThreadManager().GetEventCount();
  uint64_t settledKiB = 0;
  constexpr int kSettle = kCycles / 10;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    IGameServerProcess* link = GetGameServerProcess();
    ASSERT_TRUE(link->Connect("127.0.0.1", m_Simulator.Port())) << cycle;
    link->Start();
    GetThreadManager().StartAll();
    FreeGameServerProcess();
    ASSERT_TRUE(m_Simulator.WaitForNoConnection(maplink::test::kBound)) << cycle;
    m_Log.Clear();  // the capture keeps every line: its memory is not the module's
    if (cycle == kSettle) settledKiB = platform::ResidentKilobytes();
  }
  const uint64_t endKiB = platform::ResidentKilobytes();
  const double perCycle =
      (static_cast<double>(endKiB) - static_cast<double>(settledKiB)) * 1024 / (kCycles - kSettle);
  Report("create_free_cycles", kCycles, "cycles");
  Report("resident_growth_per_cycle", perCycle, "bytes");
  EXPECT_EQ(GetThreadManager().GetEventCount(), eventsBefore) << "no event left behind";
  if (kMeasuresMemory) {
    EXPECT_LT(perCycle, 64.0);
  }
}

}  // namespace
}  // namespace maplink::test
