// Connects that wait at most their limit and end at once when cancelled,
// connection numbers, and a Close that waits for the calls still using the
// socket.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "common/FullBacklogListener.h"
#include "common/HeldResolver.h"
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
  // The connect limit is 10000 ms when nothing has set it.
  EXPECT_EQ(client.GetConnectTimeOut(), 10000) << "the default";
  client.SetConnectTimeOut(200);
  Watchdog watchdog(20s, "a connect limited to 200 ms");
  // The server never answers, so the connect fails by its 200 ms limit. The watchdog bounds the
  // test if it does not.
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
  // A limit of 0 means the connect waits without limit, so only end(client) can stop it.
  client.SetConnectTimeOut(0);
  std::atomic<bool> returned{false};
  // Starting at true means a false result can only have come from Connect.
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
  // Joining before reading connected makes the connecting thread's write visible here.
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
  // This cancel comes before any connect, so the connect after it still succeeds.
  client.CancelConnect();
  ASSERT_TRUE(ConnectTo(client, peer)) << "an earlier cancel is forgotten";
  client.Close();

  // Unlike a cancel, a refusal stays: the next connect fails with ECANCELED.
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
    std::shared_ptr<const maplink::Connection> connection;
    // Receive also hands back the connection the bytes came on, whose serial must grow with each
    // reconnect.
    ASSERT_EQ(client.Receive(connection, &byte, 1, nullptr), 1);
    ASSERT_NE(connection, nullptr);
    EXPECT_GT(connection->Serial(), previous) << "also when the handle number comes again";
    previous = connection->Serial();
    client.Close();
  }
}

// A send that holds its caller inside the socket call until released, and
// then reports whether the handle it was given still was the same socket.
class HoldingSender final : public platform::SocketSender {
 public:
  int32_t Send(platform::SocketHandle socket, const void*, int32_t length) override {
    // Both duplicates made here are closed before returning.
    const platform::SocketHandle probe = platform::DuplicateSocket(socket);
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Entered = true;
    m_Changed.notify_all();
    // The call stays inside the send until the test calls Release.
    m_Changed.wait(lock, [this] { return m_Released; });
    // The handle must still be open: a Close that did not wait would have
    // closed it under this call.
    const platform::SocketHandle after = platform::DuplicateSocket(socket);
    m_HandleStayedOpen = after != platform::kNoSocket;
    if (after != platform::kNoSocket) platform::CloseSocket(after);
    if (probe != platform::kNoSocket) platform::CloseSocket(probe);
    // Every byte counts as sent, so the stream makes no further call.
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

TEST(ConnectLimitTest, ACallStillUsingTheConnectionKeepsItsHandleOpenPastClose) {
  LoopbackPeer peer;
  HoldingSender sender;
  FlBlockSocket client(sender);
  ASSERT_TRUE(ConnectTo(client, peer));
  Watchdog watchdog(20s, "Close beside a held send");

  // The send runs on its own thread because HoldingSender keeps it inside the socket call.
  std::thread sending([&] { client.Send("x", 1); });
  sender.WaitUntilEntered();
  // Close returns at once; the send holds the connection, so its handle
  // is closed only once the send lets go of it.
  client.Close();
  // Close clears the client's state at once, although the send still holds the handle.
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.GetSocket(), platform::kNoSocket);
  sender.Release();
  sending.join();
  // The send found its handle still open after Close had returned.
  EXPECT_TRUE(sender.HandleStayedOpen());
}

TEST(ConnectLimitTest, ALookUpThatHangsEndsAtTheConnectLimit) {
  HeldResolver resolver;
  // The resolver holds each look-up until released, so the connect limit has to end the wait.
  FlBlockSocket client(platform::SystemSocketSender(), resolver);
  client.SetConnectTimeOut(200);
  Watchdog watchdog(20s, "a look-up that hangs under a 200 ms connect limit");
  EXPECT_FALSE(client.Connect("game.server.example", 7000));
  EXPECT_STREQ(client.GetLastErrorText(),
               "FlBlockSocket::connect() timed out after 200 ms: the look-up of \"game.server.example\" did not answer");
  EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(ETIMEDOUT));
  EXPECT_FALSE(client.IsConnected());
}

TEST(ConnectLimitTest, CancelOrRefusalEndsALookUpThatHangs) {
  for (const bool refuse : {false, true}) {
    HeldResolver resolver;
    FlBlockSocket client(platform::SystemSocketSender(), resolver);
    client.SetConnectTimeOut(0);
    Watchdog watchdog(20s, "a look-up ended from another thread");
    bool connected = true;
    std::thread connecting([&] { connected = client.Connect("game.server.example", 7000); });
    // Waiting until the look-up has begun makes the cancel or refusal end the look-up itself.
    ASSERT_TRUE(resolver.WaitUntilEntered());
    refuse ? client.RefuseConnects() : client.CancelConnect();
    connecting.join();
    EXPECT_FALSE(connected);
    EXPECT_STREQ(client.GetLastErrorText(), "FlBlockSocket::connect() cancelled");
  }
}

TEST(ConnectLimitTest, AFailedLookUpSaysSoAndAnAnsweredOneConnects) {
  LoopbackPeer peer;
  for (const bool answer : {false, true}) {
    HeldResolver resolver;
    // Releasing before the connect makes the look-up give its answer at once: a failure when
    // answer is false.
    resolver.Release(answer);
    FlBlockSocket client(platform::SystemSocketSender(), resolver);
    EXPECT_EQ(client.Connect("game.server.example", peer.Port()), answer);
    if (answer) continue;
    EXPECT_EQ(std::string(client.GetLastErrorText()),
              "FlBlockSocket::socket() generated error " + std::to_string(EHOSTUNREACH) +
                  ": the look-up of \"game.server.example\" failed\n");
    EXPECT_EQ(platform::GetLastError(), static_cast<uint32_t>(EHOSTUNREACH));
  }
}

TEST(ConnectLimitTest, AnAttemptCancelledBeforeItRunsNeverConnects) {
  LoopbackPeer peer;
  FlBlockSocket client;
  {
    // The attempt begins before the cancel, so the cancel counts for it even though Connect has
    // not yet run.
    ConnectAttempt attempt(client.Attempts());
    client.CancelConnect();
    EXPECT_FALSE(client.Connect(attempt, "127.0.0.1", peer.Port()));
    EXPECT_STREQ(client.GetLastErrorText(), "FlBlockSocket::connect() cancelled");
    EXPECT_FALSE(client.IsConnected());
  }
  // An attempt begun after the cancel is not affected by it and connects.
  ConnectAttempt later(client.Attempts());
  EXPECT_TRUE(client.Connect(later, "127.0.0.1", peer.Port())) << "a cancel counts only for attempts begun before it";
}

}  // namespace
}  // namespace maplink::test
