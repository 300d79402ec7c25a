// A host that waits for received packets instead of polling: WaitForPackets
// and the descriptor of GetReceiveEventHandle, against the receive queue as
// the receive thread fills it, watched through a real epoll set.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "PacketHelpers.h"
#include "common/WaitUntil.h"
#include "common/Watchdog.h"
#include "link/CThreadQueue.h"
#include "link/MapServerNetLogic.h"
#include "link/MapServerNetProxy.h"
#include "platform/EpollSet.h"

namespace maplink::test {
namespace {

using MMORPG::MMORPGPacket;
using platform::EpollSet;
using Handles = std::vector<platform::SocketHandle>;

// A net logic, owned so a test can destroy it as the link's teardown does,
// with its proxy wired to it.
class ReceiveWaitTest : public ::testing::Test {
 protected:
  // The proxy is given the logic's raw pointer; a test that resets m_Logic ends any wait already
  // running and skips further host calls on the queue.
  ReceiveWaitTest() { m_Proxy.SetNetLogic(m_Logic.get()); }

  // Queues packets as the receive thread does, one block at a time.
  void Arrive(int count) {
    // All count packets, with sessions 0 to count - 1, go in one PushRecvAll call, so one Arrive
    // is one arrival for the wakeup and edge tests.
    std::vector<MMORPGPacket*> block;
    for (int i = 0; i < count; ++i) block.push_back(MakePacket(static_cast<uint32_t>(i)));
    m_Logic->PushRecvAll(block);
  }

  // Takes and gives back up to "most" packets; how many there were.
  int Take(int most) {
    // Stops at the first null, so the result says how many were queued, capped at most; each
    // packet goes back through FreePacket so the balance can reach zero.
    int taken = 0;
    for (; taken < most; ++taken) {
      MMORPGPacket* packet = m_Host.RecvPacket();
      if (packet == nullptr) break;
      m_Host.FreePacket(packet);
    }
    return taken;
  }

  // The receive descriptor, watched by epoll.
  int Watched(EpollSet& epoll, EpollSet::Trigger trigger) {
    const int handle = m_Host.GetReceiveEventHandle();
    EXPECT_GE(handle, 0);
    EXPECT_TRUE(epoll.Add(handle, trigger));
    return handle;
  }

  // Declared first, so it is built before the logic and proxy and counts from before any packet is
  // taken.
  PoolBalance m_Balance;
  std::unique_ptr<MapServerNetLogic> m_Logic = std::make_unique<MapServerNetLogic>();
  MapServerNetProxy m_Proxy;
  // Tests call through the interface, as a host would.
  IMapServerNetProxy& m_Host = m_Proxy;
};

enum class During { Nothing, Arrival, Teardown };

struct WaitCase {
  const char* name;
  // Packets queued before the host thread starts waiting.
  int queuedBefore;
  int32_t timeoutMs;
  During during;
  // The value WaitForPackets must return: the number of packets waiting, 0 on a time-out or
  // teardown, or -1 when refused.
  int32_t expected;
};

class WaitForPacketsTest : public ReceiveWaitTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitForPacketsTest, AnswersWithThePacketsWaiting) {
  const WaitCase& c = GetParam();
  const Watchdog watchdog(std::chrono::seconds(60), c.name);
  Arrive(c.queuedBefore);
  // Starts at -2, a value no case expects, so a thread that never stored a result shows up as a
  // failure.
  std::atomic<int32_t> waited{-2};
  std::thread host([&] { waited = m_Host.WaitForPackets(c.timeoutMs); });
  if (c.during != During::Nothing) {
    // Only a host thread already inside the wait makes the case.
    EXPECT_TRUE(WaitUntil([&] { return m_Logic->RecvWaiters() == 1; }));
    if (c.during == During::Arrival) Arrive(1);
    // Destroying the logic while the host waits must wake it with 0.
    if (c.during == During::Teardown) m_Logic.reset();
  }
  host.join();
  EXPECT_EQ(waited.load(), c.expected);
  // After a teardown there is no logic left to ask or take from.
  if (m_Logic != nullptr) {
    EXPECT_EQ(m_Logic->RecvWaiters(), 0);
    // Waiting takes nothing: every packet that arrived is still queued.
    EXPECT_EQ(Take(1000), c.queuedBefore + (c.during == During::Arrival ? 1 : 0));
  }
  // Destroying the logic must return any packets left, so the balance ends at zero.
  m_Logic.reset();
  EXPECT_EQ(m_Balance.Out(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitForPacketsTest,
    ::testing::Values(WaitCase{"PacketsAlreadyQueued", 3, -1, During::Nothing, 3},
                      WaitCase{"PacketsAlreadyQueuedAndZero", 2, 0, During::Nothing, 2},
                      WaitCase{"ZeroOnAnEmptyQueueJustLooks", 0, 0, During::Nothing, 0},
                      WaitCase{"ArrivingDuringAnUnlimitedWait", 0, -1, During::Arrival, 1},
                      WaitCase{"ArrivingDuringALongWait", 0, 600'000, During::Arrival, 1},
                      WaitCase{"TimeOut", 0, 20, During::Nothing, 0},
                      WaitCase{"TeardownDuringAnUnlimitedWait", 0, -1, During::Teardown, 0}),
    [](const ::testing::TestParamInfo<WaitCase>& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ReceiveWaitTest, ATimeOutBelowMinusOneIsRefusedAndSaysSo) {
  LogCapture capture;
  // A time-out below -1 returns -1 and logs a warning; -1000 below is refused the same way even
  // with a packet waiting, which is still there for Take.
  EXPECT_EQ(m_Host.WaitForPackets(-2), -1);
  EXPECT_TRUE(capture.Contains(LogLevel::Warn, "WaitForPackets refused a time-out of -2 ms"));
  Arrive(1);
  EXPECT_EQ(m_Host.WaitForPackets(-1000), -1) << "refused even with packets waiting";
  EXPECT_EQ(Take(10), 1);
}

TEST_F(ReceiveWaitTest, EveryWaitingThreadReturnsWhenPacketsArrive) {
  const Watchdog watchdog(std::chrono::seconds(60), "three host threads waiting");
  std::atomic<int> returned{0};
  std::vector<std::thread> hosts;
  for (int i = 0; i < 3; ++i) {
    hosts.emplace_back([&] {
      // Three hosts wait without a limit; one arrival of a single packet must wake all of them.
      m_Host.WaitForPackets(-1);
      returned.fetch_add(1);
    });
  }
  // All three must be inside the wait before anything arrives.
  EXPECT_TRUE(WaitUntil([&] { return m_Logic->RecvWaiters() == 3; }));
  Arrive(1);
  for (std::thread& host : hosts) host.join();
  EXPECT_EQ(returned.load(), 3);
  EXPECT_EQ(Take(10), 1);
}

TEST_F(ReceiveWaitTest, LevelTriggeredTheHandleIsReadableWhilePacketsWait) {
  EpollSet epoll;
  ASSERT_TRUE(epoll.IsOpen());
  const int handle = Watched(epoll, EpollSet::Trigger::Level);
  EXPECT_EQ(m_Host.GetReceiveEventHandle(), handle) << "one descriptor for the link's life";
  // Wait(0) polls the epoll set without blocking.
  EXPECT_EQ(epoll.Wait(0), Handles{}) << "nothing has arrived";

  Arrive(1);
  Arrive(2);
  EXPECT_EQ(epoll.Wait(0), Handles{handle});
  EXPECT_EQ(Take(1), 1);
  // Level-triggered readiness lasts while any packet waits, however many have been taken.
  EXPECT_EQ(epoll.Wait(0), Handles{handle}) << "two packets still wait";
  EXPECT_EQ(epoll.Wait(0), Handles{handle});
  EXPECT_EQ(Take(10), 2);
  EXPECT_EQ(epoll.Wait(0), Handles{}) << "every packet was taken";

  Arrive(1);
  EXPECT_EQ(epoll.Wait(0), Handles{handle});
  // Clearing the queue also clears the descriptor's readiness.
  m_Logic->ClearRecv();
  EXPECT_EQ(epoll.Wait(0), Handles{}) << "a cleared queue holds nothing";
}

TEST_F(ReceiveWaitTest, EdgeTriggeredOneEventEachTimePacketsArriveAtAnEmptyQueue) {
  EpollSet epoll;
  const int handle = Watched(epoll, EpollSet::Trigger::Edge);

  Arrive(1);
  EXPECT_EQ(epoll.Wait(0), Handles{handle});
  EXPECT_EQ(epoll.Wait(0), Handles{}) << "an edge is reported once";
  Arrive(2);
  // An edge is reported only when packets arrive at an empty queue; one was still waiting here.
  EXPECT_EQ(epoll.Wait(0), Handles{}) << "packets joining waiting ones make no edge";
  EXPECT_EQ(Take(2), 2);
  // Taking two of the three leaves one, so there is still no edge.
  EXPECT_EQ(epoll.Wait(0), Handles{});
  EXPECT_EQ(Take(10), 1);
  Arrive(1);
  EXPECT_EQ(epoll.Wait(0), Handles{handle}) << "the queue was emptied, so this arrival is an edge";
  EXPECT_EQ(Take(10), 1);
}

TEST_F(ReceiveWaitTest, AHandleFirstAskedForWhilePacketsWaitIsReadableAtOnce) {
  Arrive(2);
  EpollSet epoll;
  const int handle = Watched(epoll, EpollSet::Trigger::Level);
  // The descriptor reflects packets that were already waiting when it was first asked for.
  EXPECT_EQ(epoll.Wait(0), Handles{handle});
  EXPECT_EQ(Take(10), 2);
  EXPECT_EQ(epoll.Wait(0), Handles{});
}

TEST_F(ReceiveWaitTest, TheHandleIsClosedWhenTheLinkGoes) {
  EpollSet epoll;
  const int handle = Watched(epoll, EpollSet::Trigger::Level);
  Arrive(3);
  EXPECT_EQ(epoll.Wait(0), Handles{handle});
  m_Logic.reset();
  // Destroying the logic closes the descriptor, so epoll drops it and Remove then fails; the three
  // queued packets go back to the pool too.
  EXPECT_EQ(epoll.Wait(0), Handles{}) << "a closed descriptor leaves the epoll set";
  EXPECT_FALSE(epoll.Remove(handle));
  EXPECT_EQ(m_Balance.Out(), 0);
}

// A host polling an empty queue never waits for, nor holds up, the thread
// that pushes: the poll answers while another thread holds the queue's lock.
TEST(EmptyPollTest, APollOfAnEmptyQueueTakesNoLock) {
  const Watchdog watchdog(std::chrono::seconds(60), "a poll while the queue's lock is held");
  PoolBalance balance;
  CThreadQueue<MMORPGPacket> queue;
  queue.Push(MakePacket(1));
  // The holder counts down from inside Clear's callback, so the main thread knows the lock is held
  // and the packet has already left the queue.
  std::latch holding(1);
  std::atomic<bool> release{false};
  // Clear shows each packet to its callback under the lock, once the
  // packet has left the queue.
  std::thread holder([&] {
    queue.Clear([&](const MMORPGPacket*) {
      holding.count_down();
      while (!release.load()) std::this_thread::yield();
    });
  });
  holding.wait();
  // Pop and Count answer at once while the lock is held, since a poll of an empty queue does not
  // wait for the lock.
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_EQ(queue.Count(), 0);
  release = true;
  holder.join();
  // Clear gives its packet back to the pool after the callback returns.
  EXPECT_EQ(balance.Out(), 0);
}

TEST(ReceiveWaitUnwiredTest, BeforeStartThereIsNoHandleAndNoWait) {
  LogCapture capture;
  MapServerNetProxy proxy;
  IMapServerNetProxy& host = proxy;
  // Before a logic is wired, the handle is -1 and a wait with no limit returns 0 at once, each
  // call logging one warning.
  EXPECT_EQ(host.GetReceiveEventHandle(), -1);
  EXPECT_EQ(host.WaitForPackets(-1), 0);
  EXPECT_EQ(capture.Count(LogLevel::Warn, "MapServerNetProxy::GetReceiveEventHandle  m_pNetLogic == NULL"), 1);
  EXPECT_EQ(capture.Count(LogLevel::Warn, "MapServerNetProxy::WaitForPackets  m_pNetLogic == NULL"), 1);
}

}  // namespace
}  // namespace maplink::test
