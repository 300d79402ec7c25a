// Threads meeting on one connection: a receive blocked without time-out that
// another thread ends, and a reader on the far end of a long stream of
// random-sized writes.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/WaitUntil.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "platform/Wakeup.h"
#include "transport/CNetStream.h"
#include "transport/FlBlockSocket.h"
#include "transport/LoopbackPeer.h"
#include "common/Watchdog.h"

namespace {

using namespace std::chrono_literals;
using maplink::test::ConnectTo;
using maplink::test::LoopbackPeer;
using maplink::test::Watchdog;

// True once the thread is asleep in the kernel ("S" in its stat line):
// after it has announced the receive, the only place it sleeps is there.
bool IsSleeping(uint32_t threadId) {
  std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t nameEnd = line.rfind(')');
  // The thread name in parentheses may hold spaces or ')', so the state letter is found after the
  // last ')'.
  return nameEnd != std::string::npos && line.compare(nameEnd, 4, ") S ") == 0;
}

TEST(BlockedRecvTest, ShutdownOrCloseFromAnotherThreadEndsARecvWithoutTimeOut) {
  struct Case {
    const char* name;
    void (*end)(FlBlockSocket&);
    bool handleKept;
  };
  // Shutdown keeps the handle and the connected state; Close drops the handle to kNoSocket.
  const Case cases[] = {
      {"Shutdown", [](FlBlockSocket& socket) { socket.Shutdown(); }, true},
      {"Close", [](FlBlockSocket& socket) { socket.Close(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watchdog watchdog(60s, c.name);
    LoopbackPeer peer;
    FlBlockSocket client;
    // A time-out of 0 means the receive waits with no limit, so only the other thread can end it.
    client.SetTimeOut(0);
    ASSERT_TRUE(ConnectTo(client, peer));
    const auto handle = client.GetSocket();

    std::atomic<uint32_t> receiver{0};
    auto received = std::async(std::launch::async, [&] {
      char buffer[64];
      // The id is stored before Recv so the main thread can poll this thread's state; 0 means it
      // has not started yet.
      receiver.store(maplink::platform::CurrentThreadId());
      return client.Recv(buffer, sizeof buffer);
    });
    // The receive is blocked before the other thread ends it, and with no
    // time-out and no bytes it stays so.
    ASSERT_TRUE(maplink::test::WaitUntil([&] { return receiver.load() != 0 && IsSleeping(receiver.load()); }));
    // After 50 ms the receive must still be blocked, proving it does not return on its own.
    EXPECT_EQ(received.wait_for(50ms), std::future_status::timeout);
    c.end(client);
    ASSERT_EQ(received.wait_for(20s), std::future_status::ready);
    // The ended receive returns 0, and the peer sees end of stream from either way of ending it.
    EXPECT_EQ(received.get(), 0);
    EXPECT_TRUE(peer.SeesEndOfStream());
    EXPECT_EQ(client.GetSocket(), c.handleKept ? handle : maplink::platform::kNoSocket);
    EXPECT_EQ(client.IsConnected(), c.handleKept);
  }
}

// A receive that also watches a wake-up: bytes that are there come first;
// otherwise the wait ends at the wake-up (signalled before or during it),
// the receive time-out or the peer's close, each with its own answer.
TEST(WakeableRecvTest, TheWaitEndsAtTheWakeUpTheTimeOutOrThePeersCloseAndBytesComeFirst) {
  enum class Before { Nothing, Bytes, Signal, BytesAndSignal };
  enum class During { Nothing, Signal, PeerCloses };
  struct Case {
    const char* name;
    Before before;
    During during;
    int32_t timeOutMs;
    int32_t result;
    uint32_t error;
  };
  // A signal made before the call ends the wait as surely as one made during it. Bytes already
  // waiting beat a pending signal. A 50 ms time-out gives EAGAIN, and a peer that closes gives 0
  // with no error.
  const Case cases[] = {
      {"signalled while waiting", Before::Nothing, During::Signal, 0, -1, ECANCELED},
      {"signalled before the call", Before::Signal, During::Nothing, 0, -1, ECANCELED},
      {"bytes beat a signal", Before::BytesAndSignal, During::Nothing, 0, 3, 0},
      {"bytes already there", Before::Bytes, During::Nothing, 0, 3, 0},
      {"the receive time-out runs out", Before::Nothing, During::Nothing, 50, -1, EAGAIN},
      {"the peer closes", Before::Nothing, During::PeerCloses, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watchdog watchdog(60s, c.name);
    LoopbackPeer peer;
    FlBlockSocket client;
    client.SetTimeOut(c.timeOutMs);
    ASSERT_TRUE(ConnectTo(client, peer));
    maplink::platform::Wakeup wakeup;
    if (c.before == Before::Bytes || c.before == Before::BytesAndSignal) {
      ASSERT_EQ(maplink::platform::SendSome(peer.Connection(), "abc", 3), 3);
      // Waiting until the client sees all 3 bytes keeps the receive from racing the bytes still in
      // transit.
      ASSERT_TRUE(maplink::test::WaitUntil([&] { return client.GetRecvSize() == 3; }));
    }
    if (c.before == Before::Signal || c.before == Before::BytesAndSignal) wakeup.Signal();

    std::atomic<uint32_t> receiver{0};
    auto received = std::async(std::launch::async, [&] {
      receiver.store(maplink::platform::CurrentThreadId());
      char buffer[64];
      std::shared_ptr<const maplink::Connection> connection;
      // Clearing the error on the receiving thread right before the call ties the error read
      // afterwards to this receive.
      maplink::platform::SetLastError(0);
      const int32_t result = client.Receive(connection, buffer, sizeof buffer, &wakeup);
      return std::pair(result, maplink::platform::GetLastError());
    });
    if (c.during != During::Nothing) {
      // Waiting until the receiver sleeps makes the signal or close land during the wait, not
      // before the call.
      ASSERT_TRUE(maplink::test::WaitUntil([&] { return receiver.load() != 0 && IsSleeping(receiver.load()); }));
      if (c.during == During::Signal) wakeup.Signal();
      if (c.during == During::PeerCloses) peer.CloseConnection();
    }
    ASSERT_EQ(received.wait_for(20s), std::future_status::ready);
    const auto [result, error] = received.get();
    EXPECT_EQ(result, c.result);
    // Cases that return bytes or 0 do not check the error.
    if (c.result < 0) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(client.IsConnected()) << "a wait that ends leaves the connection as it was";
  }
}

TEST(SocketCloseTest, CloseFromAnotherThreadWhileCallsAreInFlight) {
  Watchdog watchdog(60s, "close while calls are in flight");
  LoopbackPeer peer;
  FlBlockSocket client;
  ASSERT_TRUE(ConnectTo(client, peer));

  std::atomic<int> calls{0};
  auto user = [&] {
    // Ends once Close has made the calls fail.
    while (client.Send("0123456789", 10) > 0) {
      client.GetRecvSize();
      calls.fetch_add(1);
    }
  };
  std::thread first(user);
  std::thread second(user);
  auto blockedRecv = std::async(std::launch::async, [&] {
    char buffer[16];
    return client.Recv(buffer, sizeof buffer);
  });
  // 200 rounds make sure both sending threads are busy in their loops before Close runs.
  ASSERT_TRUE(maplink::test::WaitUntil([&] { return calls.load() >= 200; }));
  client.Close();
  first.join();
  second.join();
  ASSERT_EQ(blockedRecv.wait_for(20s), std::future_status::ready);
  // The blocked receive may end with 0 or a negative result; either is accepted.
  EXPECT_LE(blockedRecv.get(), 0);
  EXPECT_EQ(client.GetSocket(), maplink::platform::kNoSocket);
}

TEST(SocketCloseTest, FailureTextsOfTwoThreadsStayWhole) {
  FlBlockSocket client;
  const uint16_t refusedPort = maplink::test::PortWithoutListener();
  const std::string refused =
      "FlBlockSocket::connect() generated error " + std::to_string(ECONNREFUSED) + "\n";
  std::atomic<bool> done{false};
  // This thread keeps failing Recv on the unconnected socket while the main thread's connects fail
  // with ECONNREFUSED.
  std::thread failingRecv([&] {
    char buffer[8];
    while (!done.load()) client.Recv(buffer, sizeof buffer);
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_FALSE(client.Connect("127.0.0.1", refusedPort));
    const std::string text = client.GetLastErrorText();
    // The text read must be one whole message, never a mix of the two threads' texts.
    EXPECT_TRUE(text == refused || text == "not connected") << text;
  }
  done.store(true);
  failingRecv.join();
}

// The byte at each position of the long stream: a hash of the position, so
// that any lost, doubled or reordered run of bytes changes what is seen.
uint8_t StreamByte(uint64_t position) {
  // Each group of 8 positions shares one 64-bit hash word (position >> 3).
  uint64_t z = (position >> 3) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Byte (position & 7) of that word is returned, so positions 0 to 7 use bytes 0 to 7 of the word
  // hashed from 0.
  return static_cast<uint8_t>(z >> ((position & 7) * 8));
}

struct ReadResult {
  int64_t received = 0;
  int64_t firstMismatch = -1;
  int32_t endResult = 0;
};

// Reads until the end of the stream (or a failure), checking every byte.
ReadResult ReadAndVerify(maplink::platform::SocketHandle connection) {
  ReadResult result;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const int32_t count =
        maplink::platform::ReceiveSome(connection, buffer.data(), static_cast<int32_t>(buffer.size()));
    // 0 is the end of the stream and a negative count is a failure. Both end the read and are kept
    // in endResult.
    if (count <= 0) {
      result.endResult = count;
      return result;
    }
    // Only the first mismatch is recorded, but every byte is still counted in received.
    for (int32_t i = 0; i < count; ++i) {
      if (result.firstMismatch < 0 && static_cast<uint8_t>(buffer[static_cast<size_t>(i)]) !=
                                          StreamByte(static_cast<uint64_t>(result.received + i))) {
        result.firstMismatch = result.received + i;
      }
    }
    result.received += count;
  }
}

TEST(NetStreamOrderTest, FiftyMegabytesOfRandomWritesArriveInOrderOnce) {
  // 50 × 1024 × 1024 = 52428800 bytes, with writes of 1 to 20000 bytes.
  constexpr int64_t kTotal = 50ll * 1024 * 1024;
  constexpr int32_t kLongestWrite = 20000;
  constexpr unsigned kSeed = 20240611;
  Watchdog watchdog(300s, "50 MB through the net stream");
  LoopbackPeer peer;
  FlBlockSocket client;
  ASSERT_TRUE(ConnectTo(client, peer));
  auto reading = std::async(std::launch::async, [&] { return ReadAndVerify(peer.Connection()); });

  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int32_t> writeLength(1, kLongestWrite);
  std::bernoulli_distribution flushNow(0.1);
  std::string chunk;
  int64_t written = 0;
  int64_t writes = 0;
  std::string failure;
  {
    // The stream lives in this scope so it is destroyed before Close. Buffered bytes must be
    // flushed before then, hence the forced flush after the last write.
    CNetStream stream(client.GetSocket());
    while (written < kTotal && failure.empty()) {
      // The last write is cut short so the total comes out exactly kTotal.
      const auto length = static_cast<int32_t>(std::min<int64_t>(writeLength(random), kTotal - written));
      chunk.resize(static_cast<size_t>(length));
      for (int32_t i = 0; i < length; ++i)
        chunk[static_cast<size_t>(i)] = static_cast<char>(StreamByte(static_cast<uint64_t>(written + i)));
      // A short or failed write stops the loop and records which write it was.
      if (stream.SendBuf_o(chunk.data(), length) != length) failure = "write " + std::to_string(writes);
      written += length;
      ++writes;
      if (failure.empty() && (flushNow(random) || written == kTotal)) {
        const int32_t flushed = stream.SendBuf_o(nullptr, 0);
        // A flush right after a write sent directly finds nothing, so ERROR_NOTHING_TO_SEND is not
        // counted as a failure.
        if (flushed <= 0 && maplink::platform::GetLastError() != ERROR_NOTHING_TO_SEND) failure = "flush";
      }
    }
  }
  // Closing the client gives the reader its end of stream, which lets reading.get() return.
  client.Close();
  const ReadResult read = reading.get();

  // The fixed seed is printed so a failing run of random lengths can be repeated.
  EXPECT_EQ(failure, "") << "seed " << kSeed;
  EXPECT_EQ(read.received, kTotal) << "seed " << kSeed << ", " << writes << " writes";
  EXPECT_EQ(read.firstMismatch, -1) << "seed " << kSeed;
  EXPECT_EQ(read.endResult, 0) << "the reader ends at the end of the stream, not on an error";
}

}  // namespace
