// A host that waits for the link's packets instead of polling for them, and
// an idle link that sleeps: the echoes of the simulator reach a host blocked
// in WaitForPackets or in an epoll set on the receive descriptor; stop,
// start and teardown of an idle link are not held up by its long pause.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LinkFixture.h"
#include "common/Watchdog.h"
#include "link/GameServerProcess.h"
#include "platform/EpollSet.h"

namespace maplink::test {
namespace {

using platform::EpollSet;
using Handles = std::vector<platform::SocketHandle>;

constexpr int kEchoes = 200;

class HostWaitTest : public LinkFixture {
 protected:
  // Sends packet i and checks the echo taken is packet i.
  void SendOne(int i) {
    const std::string body = PatternBody(static_cast<uint32_t>(i), 32);
    ASSERT_TRUE(Proxy().SendPack(0, 0, i, 0, 1, body.data(), static_cast<int32_t>(body.size())));
  }
  void TakeEcho(int i) {
    MMORPG::MMORPGPacket* echo = Proxy().RecvPacket();
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->GetHead()->SessionID, static_cast<uint32_t>(i));
    EXPECT_EQ(echo->GetDataLen(), 32);
    Proxy().FreePacket(echo);
  }
};

TEST_F(HostWaitTest, AHostBlockedInWaitForPacketsTakesEveryEcho) {
  const Watchdog watchdog(std::chrono::seconds(60), "a host waiting for echoes");
  StartLink();
  for (int i = 0; i < kEchoes; ++i) {
    SendOne(i);
    ASSERT_EQ(Proxy().WaitForPackets(-1), 1);
    TakeEcho(i);
  }
  EXPECT_EQ(Proxy().WaitForPackets(0), 0);
}

TEST_F(HostWaitTest, AHostLoopOnEpollTakesEveryEchoAndTheDescriptorGoesWithTheLink) {
  const Watchdog watchdog(std::chrono::seconds(60), "a host loop on epoll");
  StartLink();
  EpollSet epoll;
  const int handle = Proxy().GetReceiveEventHandle();
  ASSERT_GE(handle, 0);
  ASSERT_TRUE(epoll.Add(handle, EpollSet::Trigger::Level));
  for (int i = 0; i < kEchoes; ++i) {
    SendOne(i);
    ASSERT_EQ(epoll.Wait(-1), Handles{handle});
    TakeEcho(i);
    EXPECT_EQ(Proxy().RecvPacket(), nullptr);
    EXPECT_EQ(epoll.Wait(0), Handles{}) << "readable after every packet was taken";
  }
  SendOne(kEchoes);
  ASSERT_EQ(epoll.Wait(-1), Handles{handle});
  FreeGameServerProcess();
  EXPECT_EQ(epoll.Wait(0), Handles{}) << "the link closed its descriptor";
  EXPECT_FALSE(epoll.Remove(handle));
}

TEST_F(HostWaitTest, FreeingTheLinkEndsAHostThreadsUnlimitedWait) {
  const Watchdog watchdog(std::chrono::seconds(60), "a wait during teardown");
  StartLink();
  auto& link = static_cast<GameServerProcess&>(*GetGameServerProcess());
  std::atomic<int32_t> waited{-2};
  std::thread host([&] { waited = Proxy().WaitForPackets(-1); });
  EXPECT_TRUE(WaitUntil([&] { return link.RecvWaiters() == 1; }));
  FreeGameServerProcess();
  host.join();
  EXPECT_EQ(waited.load(), 0);
}

// An idle link's send thread sleeps until its next housekeeping, about a
// second; a stop or an end that waited for that pause would make the rounds
// below outlast the watchdog. In each round a packet goes and comes back
// first, so the send thread has run and gone into its pause.
constexpr int kRounds = 30;
constexpr auto kFarLessThanASecondARound = std::chrono::seconds(20);

// StopAll and StartAll of a connected link that has nothing to do: the send
// thread sleeps in its pause and the receive thread waits for bytes the
// quiet peer never sends; a stop must end both waits, and the link carries
// packets again after the start.
TEST_F(HostWaitTest, StopAllAndStartAllOfAQuietConnectedLinkAreNotHeldUpByItsWaits) {
  StartLink();
  const Watchdog watchdog(kFarLessThanASecondARound, "stop and start of a quiet link");
  for (int i = 0; i < kRounds; ++i) {
    SendOne(i);
    ASSERT_EQ(Proxy().WaitForPackets(-1), 1);
    TakeEcho(i);
    GetThreadManager().StopAll();
    GetThreadManager().StartAll();
  }
  SendOne(kRounds);
  ASSERT_EQ(Proxy().WaitForPackets(-1), 1);
  TakeEcho(kRounds);
}

TEST_F(HostWaitTest, FreeingAnIdleLinkIsNotHeldUpByItsPause) {
  const Watchdog watchdog(kFarLessThanASecondARound, "teardown of an idle link");
  for (int i = 0; i < kRounds; ++i) {
    StartLink();
    SendOne(i);
    ASSERT_EQ(Proxy().WaitForPackets(-1), 1);
    TakeEcho(i);
    FreeGameServerProcess();
  }
}

}  // namespace
}  // namespace maplink::test
