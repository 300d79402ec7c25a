// Connects that wait at most their limit and end at once when cancelled,
// connection numbers, and a Close that waits for the calls still using the
// socket.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/FullBacklogListener.h"
#include "common/WaitUntil.h"
#include "common/Watchdog.h"
#include "platform/LastError.h"
#include "platform/SocketSender.h"
#include "transport/FlBlockSocket.h"
#include "transport/LoopbackPeer.h"

namespace maplink::test {
namespace {

using namespace std::chrono_literals;

TEST(ConnectLimitTest, ConnectToAServerThatNeverAnswersGivesUpAtItsLimit) {
  FullBacklogListener server;
  FlBlockSocket client;
  EXPECT_EQ(client.GetConnectTimeOut(), 10000) << "the default";
  client.SetConnectTimeOut(200);
  Watchdog watchdog(20s, "a connect limited to 200 ms");
  EXPECT_FALSE(client.Connect("127.0.0.1", server.Port()));
  EXPECT_STREQ(client.GetLastErrorText(), "FlBlockSocket::connect() timed out after 200 ms");
  EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ETIMEDOUT));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.GetSocket(), platform::kNoSocket);
}

// Runs a connect without limit to a server that never answers on its own
// thread, and ends it with end(client).
template <typename End>
void ExpectConnectEndedBy(End end) {
  FullBacklogListener server;
  FlBlockSocket client;
  client.SetConnectTimeOut(0);
  std::atomic<bool> returned{false};
  bool connected = true;
  Watchdog watchdog(20s, "a connect ended from another thread");
  std::thread connecting([&] {
    connected = client.Connect("127.0.0.1", server.Port());
    returned.store(true);
  });
  // A cancel that comes before the connect begins is not this connect's:
  // it is repeated until the connect has returned.
  EXPECT_TRUE(WaitUntil([&] {
    end(client);
    return returned.load();
  }));
  connecting.join();
  EXPECT_FALSE(connected);
  EXPECT_STREQ(client.GetLastErrorText(), "FlBlockSocket::connect() cancelled");
  EXPECT_EQ(client.GetSocket(), platform::kNoSocket);
}

TEST(ConnectLimitTest, CancelOrRefusalEndsAConnectInProgress) {
  ExpectConnectEndedBy([](FlBlockSocket& client) { client.CancelConnect(); });
  ExpectConnectEndedBy([](FlBlockSocket& client) { client.RefuseConnects(); });
}

TEST(ConnectLimitTest, CancelCountsOnlyForTheConnectInProgressWhileRefusalStays) {
  LoopbackPeer peer;
  FlBlockSocket client;
  client.CancelConnect();
  ASSERT_TRUE(ConnectTo(client, peer)) << "an earlier cancel is forgotten";
  client.Close();

  client.RefuseConnects();
  EXPECT_FALSE(client.Connect("127.0.0.1", peer.Port()));
  EXPECT_STREQ(client.GetLastErrorText(), "FlBlockSocket::connect() cancelled");
  EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ECANCELED));
}

TEST(ConnectLimitTest, EachConnectionHasANumberOfItsOwn) {
  LoopbackPeer peer;
  FlBlockSocket client;
  uint64_t previous = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ConnectTo(client, peer));
    ASSERT_TRUE(peer.Send("x"));
    char byte = 0;
    uint64_t connection = 0;
    ASSERT_EQ(client.ReceiveOnConnection(&byte, 1, connection), 1);
    EXPECT_GT(connection, previous) << "also when the handle number comes again";
    previous = connection;
    client.Close();
  }
}

// A send that holds its caller inside the socket call until released, and
// then reports whether the handle it was given still was the same socket.
class HoldingSender final : public platform::SocketSender {
 public:
  int32_t Send(platform::SocketHandle socket, const void*, int32_t length) override {
    const platform::SocketHandle probe = platform::DuplicateSocket(socket);
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Entered = true;
    m_Changed.notify_all();
    m_Changed.wait(lock, [this] { return m_Released; });
    // The handle must still be open: a Close that did not wait would have
    // closed it under this call.
    const platform::SocketHandle after = platform::DuplicateSocket(socket);
    m_HandleStayedOpen = after != platform::kNoSocket;
    if (after != platform::kNoSocket) platform::CloseSocket(after);
    if (probe != platform::kNoSocket) platform::CloseSocket(probe);
    return length;
  }

  void WaitUntilEntered() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Entered; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Released = true;
    m_Changed.notify_all();
  }
  bool HandleStayedOpen() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_HandleStayedOpen;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_Entered = false;
  bool m_Released = false;
  bool m_HandleStayedOpen = false;
};

TEST(ConnectLimitTest, CloseWaitsForACallStillUsingTheSocket) {
  LoopbackPeer peer;
  HoldingSender sender;
  FlBlockSocket client(sender);
  ASSERT_TRUE(ConnectTo(client, peer));
  Watchdog watchdog(20s, "Close beside a held send");

  std::thread sending([&] { client.Send("x", 1); });
  sender.WaitUntilEntered();
  std::atomic<bool> closed{false};
  std::thread closing([&] {
    client.Close();
    closed.store(true);
  });
  // Close must not return while the send is inside the socket call; a
  // Close that does not wait returns at once, well within this bound.
  EXPECT_FALSE(WaitUntil([&] { return closed.load(); }, 300ms)) << "Close returned under a call in flight";
  sender.Release();
  sending.join();
  closing.join();
  EXPECT_TRUE(sender.HandleStayedOpen());
  EXPECT_EQ(client.GetSocket(), platform::kNoSocket);
}

}  // namespace
}  // namespace maplink::test
