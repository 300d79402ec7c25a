#include "transport/FlBlockSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "LogCapture.h"
#include "common/WaitUntil.h"
#include "platform/LastError.h"
#include "platform/Socket.h"
#include "support/TextFormat.h"
#include "transport/LoopbackPeer.h"

namespace {

using maplink::FormatText;
using maplink::platform::GetLastError;
using maplink::platform::kNoSocket;
using maplink::test::ConnectTo;
using maplink::test::LoopbackPeer;

// Sends through the socket and reads back through the peer, and the other
// way round: the connection carries bytes both ways.
void ExpectBytesBothWays(FlBlockSocket& client, LoopbackPeer& peer) {
  EXPECT_EQ(client.Send("hello", 5), 5);
  EXPECT_EQ(peer.Receive(5), "hello");
  ASSERT_TRUE(peer.Send("world!"));
  std::string received;
  char buffer[16];
  // Recv may hand the six bytes back in several pieces, so the loop keeps reading until all have
  // come; a result of zero or less stops the test rather than looping forever.
  while (received.size() < 6) {
    const int32_t result = client.Recv(buffer, sizeof buffer);
    ASSERT_GT(result, 0);
    received.append(buffer, static_cast<size_t>(result));
  }
  EXPECT_EQ(received, "world!");
}

// Connects and checks that the new connection carries bytes both ways.
void ExpectConnectionWorks(FlBlockSocket& client, LoopbackPeer& peer) {
  // ConnectTo returns an AssertionResult, so on failure the client's error text appears in the
  // test output.
  ASSERT_TRUE(ConnectTo(client, peer));
  EXPECT_TRUE(client.IsConnected());
  EXPECT_NE(client.GetSocket(), kNoSocket);
  ExpectBytesBothWays(client, peer);
}

TEST(FlBlockSocketTest, StartsWithoutSocketAndWithThirtySecondTimeOut) {
  FlBlockSocket socket;
  EXPECT_FALSE(socket.IsConnected());
  EXPECT_EQ(socket.GetSocket(), kNoSocket);
  // The time-out is in milliseconds: 30000 is the thirty seconds of the test name.
  EXPECT_EQ(socket.GetTimeOut(), 30000);
  EXPECT_STREQ(socket.GetLastErrorText(), "");
}

// The system's resolver, counting the names it is asked for.
class CountingResolver final : public maplink::platform::NameResolver {
 public:
  bool Resolve(const char* host, uint32_t& address) override {
    ++lookUps;
    // Each call is counted before being handed to the real resolver, so the count is the number of
    // look-ups whether or not they succeed.
    return maplink::platform::SystemNameResolver().Resolve(host, address);
  }
  int lookUps = 0;
};

TEST(FlBlockSocketTest, ConnectsByDottedAddressWithoutALookUpAndByHostNameWithOne) {
  const struct {
    const char* host;
    int lookUps;
  } cases[] = {{"127.0.0.1", 0}, {"localhost", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    LoopbackPeer peer;
    CountingResolver resolver;
    FlBlockSocket client(maplink::platform::SystemSocketSender(), resolver);
    ASSERT_TRUE(client.Connect(c.host, peer.Port())) << client.GetLastErrorText();
    EXPECT_EQ(resolver.lookUps, c.lookUps);
    // Connect returns before the peer accepts, because the listener's backlog completes the
    // connection.
    ASSERT_TRUE(peer.Accept());
    EXPECT_TRUE(client.IsConnected());
    EXPECT_NE(client.GetSocket(), kNoSocket);
    EXPECT_TRUE(maplink::platform::IsNoDelay(client.GetSocket())) << "a small write must not wait for an acknowledgement";
    ExpectBytesBothWays(client, peer);
  }
}

TEST(FlBlockSocketTest, RefusedConnectLeavesNoSocketAndAllowsAnotherConnect) {
  maplink::test::LogCapture capture;
  FlBlockSocket client;
  // Connecting to a port with no listener fails with ECONNREFUSED. The same object then connects
  // successfully below, so a refused Connect must release its handle.
  EXPECT_FALSE(client.Connect("127.0.0.1", maplink::test::PortWithoutListener()));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.GetSocket(), kNoSocket);
  EXPECT_EQ(client.GetLastErrorText(),
            FormatText("FlBlockSocket::connect() generated error %d\n", ECONNREFUSED));
  // The platform error number stays at the value the failed connect left.
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ECONNREFUSED));
  EXPECT_TRUE(capture.Lines().empty()) << "the socket logs nothing";

  LoopbackPeer peer;
  ExpectConnectionWorks(client, peer);
}

TEST(FlBlockSocketTest, UnknownHostNameLeavesNoSocketAndSaysTheLookUpFailed) {
  FlBlockSocket client;
  // The host name cannot resolve, so the failure happens before any connection attempt; the port
  // number does not matter here.
  EXPECT_FALSE(client.Connect("no such host!", 1));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.GetSocket(), kNoSocket);
  EXPECT_EQ(client.GetLastErrorText(),
            FormatText("FlBlockSocket::socket() generated error %d: the look-up of \"no such host!\" failed\n",
                       EHOSTUNREACH));
}

TEST(FlBlockSocketTest, SecondConnectWhileConnectedIsRefusedAndKeepsTheConnection) {
  LoopbackPeer peer;
  FlBlockSocket client;
  ASSERT_TRUE(ConnectTo(client, peer));
  const auto handle = client.GetSocket();

  // A second Connect on a live connection returns false and reports the open handle without
  // closing or replacing it.
  EXPECT_FALSE(client.Connect("127.0.0.1", peer.Port()));
  EXPECT_EQ(client.GetLastErrorText(), FormatText("socket is active:%d", handle));
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(client.GetSocket(), handle);
  ExpectBytesBothWays(client, peer);
}

TEST(FlBlockSocketTest, SendAndRecvWithoutConnectionFail) {
  FlBlockSocket neverConnected;
  LoopbackPeer peer;
  FlBlockSocket closed;
  ASSERT_TRUE(closed.Connect("127.0.0.1", peer.Port())) << closed.GetLastErrorText();
  // Close after a successful Connect must leave the object in the same state as one that never
  // connected; the loop checks both.
  closed.Close();

  for (FlBlockSocket* socket : {&neverConnected, &closed}) {
    char buffer[8] = {};
    // Clearing the error first ensures ENOTCONN below comes from this Send and not from an earlier
    // call.
    maplink::platform::SetLastError(0);
    EXPECT_EQ(socket->Send("x", 1), -1);
    EXPECT_STREQ(socket->GetLastErrorText(), "not connected");
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ENOTCONN));
    EXPECT_EQ(socket->Recv(buffer, sizeof buffer), -1);
    EXPECT_STREQ(socket->GetLastErrorText(), "not connected");
  }
}

TEST(FlBlockSocketTest, FailedBindKeepsAnUnconnectedSocketUntilClose) {
  struct Case {
    const char* bindIP;
    int errorNumber;
  };
  const Case cases[] = {
      {"192.0.2.1", EADDRNOTAVAIL},  // a documentation address no host here owns
      {"not an address", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bindIP);
    LoopbackPeer peer;
    FlBlockSocket client;
    client.SetBindIP(c.bindIP);
    // Bind failure makes Connect return false, but the socket already created is kept and remains
    // unconnected.
    EXPECT_FALSE(client.Connect("127.0.0.1", peer.Port()));
    EXPECT_EQ(client.GetLastErrorText(),
              FormatText("FlBlockSocket::Start bind Socket fail,WSAGetLastError=%d", c.errorNumber));
    EXPECT_FALSE(client.IsConnected());
    const auto handle = client.GetSocket();
    // The handle from the failed bind stays open; later Connects are refused with "socket is
    // active" until Close releases it.
    EXPECT_NE(handle, kNoSocket);

    // Clearing the bind address does not help: only Close frees the socket.
    client.SetBindIP("");
    EXPECT_FALSE(client.Connect("127.0.0.1", peer.Port()));
    EXPECT_EQ(client.GetLastErrorText(), FormatText("socket is active:%d", handle));

    client.Close();
    EXPECT_EQ(client.GetSocket(), kNoSocket);
    ExpectConnectionWorks(client, peer);
  }
}

TEST(FlBlockSocketTest, BindsToALocalAddressBeforeConnecting) {
  LoopbackPeer peer;
  FlBlockSocket client;
  client.SetBindIP("127.0.0.1");
  ExpectConnectionWorks(client, peer);
}

TEST(FlBlockSocketTest, RecvReturnsAfterTheTimeOutWhenNothingArrives) {
  LoopbackPeer peer;
  FlBlockSocket client;
  // With a 50 ms receive time-out and no data sent by the peer, Recv returns -1 with EAGAIN after
  // the wait. The connection still counts as connected.
  client.SetTimeOut(50);
  ASSERT_TRUE(ConnectTo(client, peer));
  char buffer[8];
  EXPECT_EQ(client.Recv(buffer, sizeof buffer), -1);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EAGAIN));
  EXPECT_TRUE(client.IsConnected());
}

TEST(FlBlockSocketTest, GetRecvSizeCountsWaitingBytes) {
  FlBlockSocket client;
  // Without a socket, GetRecvSize reports zero rather than an error.
  EXPECT_EQ(client.GetRecvSize(), 0) << "no socket";

  LoopbackPeer peer;
  ASSERT_TRUE(ConnectTo(client, peer));
  EXPECT_EQ(client.GetRecvSize(), 0);
  ASSERT_TRUE(peer.Send("12345"));
  // Bytes the peer sends arrive asynchronously, so the count is polled until all five are waiting.
  EXPECT_TRUE(maplink::test::WaitUntil([&] { return client.GetRecvSize() == 5; }));
  char buffer[8];
  EXPECT_EQ(client.Recv(buffer, 3), 3);
  // Reading three of the five bytes leaves two waiting, so the count follows what has been
  // consumed.
  EXPECT_EQ(client.GetRecvSize(), 2);
}

TEST(FlBlockSocketTest, RecvReturnsZeroWhenThePeerCloses) {
  LoopbackPeer peer;
  FlBlockSocket client;
  ASSERT_TRUE(ConnectTo(client, peer));
  ASSERT_TRUE(peer.Send("ab"));
  peer.CloseConnection();
  char buffer[8];
  // Bytes sent before the peer closed are still delivered first; only the next Recv sees end of
  // stream and returns 0.
  EXPECT_EQ(client.Recv(buffer, sizeof buffer), 2);
  EXPECT_EQ(client.Recv(buffer, sizeof buffer), 0);
  EXPECT_TRUE(client.IsConnected()) << "a peer that closes does not change the state";
}

TEST(FlBlockSocketTest, SendToAPeerThatHasGoneFailsWithoutSignal) {
  LoopbackPeer peer;
  FlBlockSocket client;
  ASSERT_TRUE(ConnectTo(client, peer));
  peer.CloseConnection();
  // The first sends may still be taken; once the peer's reset is back, send
  // fails. Without MSG_NOSIGNAL, SIGPIPE would end this program here.
  const std::string bytes(1000, 'x');
  EXPECT_TRUE(maplink::test::WaitUntil([&] { return client.Send(bytes.data(), 1000) == -1; }));
  const uint32_t error = GetLastError();
  EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
}

TEST(FlBlockSocketTest, CloseEndsTheConnectionAndIsSafeToRepeat) {
  LoopbackPeer peer;
  FlBlockSocket client;
  ASSERT_TRUE(ConnectTo(client, peer));
  client.Close();
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.GetSocket(), kNoSocket);
  // The peer reads end of stream, so Close really shut the connection and did not just forget the
  // handle.
  EXPECT_TRUE(peer.SeesEndOfStream());
  // A second Close with no socket leaves the handle unchanged at kNoSocket.
  client.Close();
  EXPECT_EQ(client.GetSocket(), kNoSocket);

  ExpectConnectionWorks(client, peer);
}

TEST(FlBlockSocketTest, DestroyingTheSocketClosesTheConnection) {
  LoopbackPeer peer;
  auto client = std::make_unique<FlBlockSocket>();
  ASSERT_TRUE(ConnectTo(*client, peer));
  client.reset();
  // Destroying the object closes the connection, just as Close does.
  EXPECT_TRUE(peer.SeesEndOfStream());
}

}  // namespace

TEST(FlBlockSocketTest, AConnectionHeldAfterCloseKeepsItsHandleAndNeverReachesTheNextOne) {
  FlBlockSocket client;
  // Current is null until a Connect succeeds.
  EXPECT_EQ(client.Current(), nullptr) << "no connection yet";

  LoopbackPeer first;
  ASSERT_TRUE(ConnectTo(client, first));
  const std::shared_ptr<const maplink::Connection> held = client.Current();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Socket(), client.GetSocket());
  // The held Connection exposes the same handle as the client, and a raw write through it reaches
  // the first peer.
  EXPECT_EQ(maplink::platform::SendSome(held->Socket(), "abc", 3), 3);
  EXPECT_EQ(first.Receive(3), "abc");

  // The held connection's handle stays open, so the next connection gets
  // another number; writes through the held one only fail.
  client.Close();
  LoopbackPeer second;
  ASSERT_TRUE(ConnectTo(client, second));
  // While the held Connection is alive its handle number stays taken, so the new connection must
  // get a different one.
  EXPECT_NE(client.GetSocket(), held->Socket());
  EXPECT_NE(client.Current(), held);
  EXPECT_GT(client.Current()->Serial(), held->Serial());
  EXPECT_EQ(maplink::platform::SendSome(held->Socket(), "xyz", 3), -1);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EPIPE));
  // Nothing from the failed write through the old handle reached the second peer.
  EXPECT_EQ(second.Pending(), 0);
  ExpectBytesBothWays(client, second);
}
