/*
 * Tests CNetStream, which buffers writes to a connected socket and sends them in as few calls as
 * it can. Each test gets a real loopback connection from SetUp. It wraps the client's socket in a
 * stream whose sends go through a RecordingSender, then checks two things: the length of each send
 * call and the exact bytes the peer receives. SendBuf_o with data buffers the bytes or sends them;
 * with a null pointer and length 0 it flushes. The cases cover the 8190-byte limit, injected send
 * failures and exceptions, partial sends, in-place Reserve/Commit, refused arguments and a peer
 * that has closed.
 */
#include "transport/CNetStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "common/WaitUntil.h"
#include "platform/LastError.h"
#include "support/TextFormat.h"
#include "transport/FlBlockSocket.h"
#include "transport/LoopbackPeer.h"
#include "transport/RecordingSender.h"

namespace {

using maplink::platform::GetLastError;
using maplink::platform::SetLastError;
using maplink::test::ConnectTo;
using maplink::test::LogCapture;
using maplink::test::LogLevel;
using maplink::test::PatternBody;
using Lengths = std::vector<int32_t>;

// A stream on a real loopback connection, writing through a recording seam.
class NetStreamTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test reaches a null m_Stream.
  void SetUp() override {
    ASSERT_TRUE(ConnectTo(m_Client, m_Peer));
    m_Stream = std::make_unique<CNetStream>(m_Client.GetSocket(), m_Sender);
  }

  int32_t Write(const std::string& bytes) {
    return m_Stream->SendBuf_o(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  // A null pointer with length 0 is the flush request: it sends what is buffered and returns that
  // count, or 0 when nothing is buffered.
  int32_t Flush() { return m_Stream->SendBuf_o(nullptr, 0); }

  void ExpectEmptyFlush() {
    // Clearing the error first means the expected code can only have come from this flush.
    SetLastError(0);
    EXPECT_EQ(Flush(), 0);
    EXPECT_EQ(GetLastError(), 0x20000001u);
  }

  // The peer has received exactly these bytes and nothing more.
  void ExpectPeerReceived(const std::string& expected) {
    // Reading exactly the expected count and then finding nothing pending catches both missing
    // bytes and extra bytes. It also drains the peer for the next case.
    EXPECT_EQ(m_Peer.Receive(expected.size()), expected);
    EXPECT_EQ(m_Peer.Pending(), 0);
  }

  maplink::test::LoopbackPeer m_Peer;
  FlBlockSocket m_Client;
  maplink::test::RecordingSender m_Sender;
  // Members are destroyed in reverse order, so the stream goes before the sender and the socket it
  // uses.
  std::unique_ptr<CNetStream> m_Stream;
};

TEST_F(NetStreamTest, FlushOfAnEmptyStreamSendsNothing) {
  ExpectEmptyFlush();
  EXPECT_TRUE(m_Sender.Lengths().empty());
}

TEST_F(NetStreamTest, OneWriteIsBufferedUpTo8190BytesAndSentDirectlyAbove) {
  struct Case {
    int32_t length;
    Lengths sendsOnWrite;
  };
  // Up to 8190 bytes stay in the buffer until the flush sends them in one call. For example, 8191
  // is sent on the write itself, so the following flush returns 0 with ERROR_NOTHING_TO_SEND.
  const Case cases[] = {
      {1, {}},
      {100, {}},
      {8190, {}},
      {8191, {8191}},
      {20000, {20000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // A fresh sender and stream per case keep earlier cases' send lengths out of this case's list,
    // while all cases share one socket.
    maplink::test::RecordingSender sender;
    CNetStream recorded(m_Client.GetSocket(), sender);
    const std::string bytes = PatternBody(1, static_cast<size_t>(c.length));

    EXPECT_EQ(recorded.SendBuf_o(bytes.data(), c.length), c.length);
    EXPECT_EQ(sender.Lengths(), c.sendsOnWrite);
    const int32_t flushed = recorded.SendBuf_o(nullptr, 0);
    if (c.sendsOnWrite.empty()) {
      EXPECT_EQ(flushed, c.length);
      EXPECT_EQ(sender.Lengths(), Lengths{c.length}) << "one send for the whole buffer";
    } else {
      EXPECT_EQ(flushed, 0);
      EXPECT_EQ(GetLastError(), ERROR_NOTHING_TO_SEND);
    }
    ExpectPeerReceived(bytes);
  }
}

TEST_F(NetStreamTest, AWriteThatDoesNotFitSendsTheBufferFirst) {
  struct Case {
    int32_t first;
    int32_t second;
    Lengths sendsOnSecond;
    Lengths sendsOnFlush;
  };
  // For example, 8000 then 190 makes 8190, which still fits, so the flush sends one call of 8190.
  // 8000 then 191 would make 8191, so the 8000 go out before the 191 are buffered. For 100 then
  // 8191, the 100 go first and the 8191 are sent directly, leaving the flush nothing to send.
  const Case cases[] = {
      {8000, 190, {}, {8190}},
      {8000, 191, {8000}, {191}},
      {8000, 500, {8000}, {500}},
      {8190, 1, {8190}, {1}},
      {100, 8191, {100, 8191}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    maplink::test::RecordingSender sender;
    CNetStream stream(m_Client.GetSocket(), sender);
    const std::string first = PatternBody(2, static_cast<size_t>(c.first));
    const std::string second = PatternBody(3, static_cast<size_t>(c.second));

    EXPECT_EQ(stream.SendBuf_o(first.data(), c.first), c.first);
    EXPECT_TRUE(sender.Lengths().empty());
    EXPECT_EQ(stream.SendBuf_o(second.data(), c.second), c.second);
    EXPECT_EQ(sender.Lengths(), c.sendsOnSecond);
    // The result is not checked because in the last case this flush finds an empty buffer.
    stream.SendBuf_o(nullptr, 0);
    Lengths all = c.sendsOnSecond;
    all.insert(all.end(), c.sendsOnFlush.begin(), c.sendsOnFlush.end());
    EXPECT_EQ(sender.Lengths(), all);
    ExpectPeerReceived(first + second);
  }
}

TEST_F(NetStreamTest, FlushAfterFlushFindsNothing) {
  const std::string bytes = PatternBody(4, 300);
  EXPECT_EQ(Write(bytes), 300);
  EXPECT_EQ(Flush(), 300);
  ExpectEmptyFlush();
  EXPECT_EQ(m_Sender.Lengths(), Lengths{300});
  ExpectPeerReceived(bytes);
}

TEST_F(NetStreamTest, FailedSendKeepsTheBufferAndTakesNothingNew) {
  struct Case {
    const char* name;
    int32_t buffered;    // written before the failing call
    int32_t failingLen;  // the failing call: a write of this length, or a flush when 0
    Lengths failedCalls;
    int32_t keptAfter;  // bytes the recovering flush sends
  };
  // In the second case, the write of 500 must first send the 8000 buffered bytes. That send fails,
  // so the 500 are never taken and only the 8000 remain. In the third case the buffer was empty,
  // so the recovering flush finds nothing.
  const Case cases[] = {
      {"flush of 1000 buffered bytes", 1000, 0, {1000}, 1000},
      {"write that first sends 8000 buffered bytes", 8000, 500, {8000}, 8000},
      {"direct write of 8191 bytes", 0, 8191, {8191}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    maplink::test::RecordingSender sender;
    CNetStream stream(m_Client.GetSocket(), sender);
    const std::string buffered = PatternBody(5, static_cast<size_t>(c.buffered));
    const std::string failing = PatternBody(6, static_cast<size_t>(c.failingLen));
    if (c.buffered > 0) {
      ASSERT_EQ(stream.SendBuf_o(buffered.data(), c.buffered), c.buffered);
    }

    // The first send call made on this sender fails with ECONNRESET. The buffered writes before it
    // made no calls.
    sender.FailCall(0, ECONNRESET);
    EXPECT_EQ(stream.SendBuf_o(failing.data(), c.failingLen), -1);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ECONNRESET));
    // The failed call is still recorded with the length the stream asked for.
    EXPECT_EQ(sender.Lengths(), c.failedCalls);

    const int32_t recovered = stream.SendBuf_o(nullptr, 0);
    if (c.keptAfter > 0) {
      EXPECT_EQ(recovered, c.keptAfter);
    } else {
      EXPECT_EQ(recovered, 0);
      EXPECT_EQ(GetLastError(), ERROR_NOTHING_TO_SEND);
    }
    // Only the bytes buffered before the failure reach the peer; the failing call's own bytes
    // never do.
    ExpectPeerReceived(buffered);
  }
}

TEST_F(NetStreamTest, PartialSendsContinueUntilEveryByteIsOut) {
  // Each call takes at most 3000 bytes, so the stream sends the rest again. That gives 8191, then
  // 8191−3000=5191, then 5191−3000=2191. The recorded lengths are what was asked, not what was
  // taken.
  m_Sender.LimitEachCallTo(3000);
  const std::string bytes = PatternBody(7, 8191);
  EXPECT_EQ(Write(bytes), 8191);
  EXPECT_EQ(m_Sender.Lengths(), (Lengths{8191, 5191, 2191}));
  ExpectPeerReceived(bytes);
}

TEST_F(NetStreamTest, SendAllReportsAFailureAfterPartialSends) {
  m_Sender.LimitEachCallTo(3000);
  // The second call fails: 3000 bytes have reached the peer, the 5191-byte retry fails, and
  // SendAll gives -1 rather than a partial count.
  m_Sender.FailCall(1, EPIPE);
  const std::string bytes = PatternBody(8, 8191);
  EXPECT_EQ(m_Stream->SendAll(bytes.data(), 8191), -1);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EPIPE));
  EXPECT_EQ(m_Sender.Lengths(), (Lengths{8191, 5191}));
  ExpectPeerReceived(bytes.substr(0, 3000));
}

// Lays the bytes out where the stream reserves room for them.
int32_t WriteInPlace(CNetStream& stream, const std::string& bytes) {
  // Reserve gives room for that many bytes inside the stream, or null. Commit then counts them as
  // written and its result is returned.
  char* place = stream.Reserve(static_cast<int32_t>(bytes.size()));
  if (place == nullptr) return -1;
  bytes.copy(place, bytes.size());
  return stream.Commit();
}

// Written in place, bytes leave in the sends SendBuf_o would make; a write
// whose flush fails reserves nothing and keeps the buffer.
TEST_F(NetStreamTest, BytesLaidOutInPlaceLeaveInTheSameSends) {
  LogCapture capture;
  // Traced: 100 is buffered. 8100 does not fit beside it (8200 > 8190), so the 100 go out and the
  // 8100 are buffered. 9000 exceeds 8190, so the 8100 go out and the 9000 are sent directly. The
  // 50 wait for the flush.
  const std::string writes[] = {PatternBody(1, 100), PatternBody(2, 8100), PatternBody(3, 9000), PatternBody(4, 50)};
  std::string sent;
  for (const std::string& bytes : writes) {
    EXPECT_EQ(WriteInPlace(*m_Stream, bytes), static_cast<int32_t>(bytes.size()));
    sent += bytes;
  }
  EXPECT_EQ(Flush(), 50);
  EXPECT_EQ(m_Sender.Lengths(), (Lengths{100, 8100, 9000, 50}));
  ExpectPeerReceived(sent);

  const std::string buffered = PatternBody(5, 100);
  ASSERT_EQ(WriteInPlace(*m_Stream, buffered), 100);
  m_Sender.FailCall(0, ECONNRESET);
  // Room for 8100 beside 100 buffered bytes needs a send first. That send fails, so nothing is
  // reserved and the 100 stay.
  EXPECT_EQ(m_Stream->Reserve(8100), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ECONNRESET));
  // Zero and negative lengths are both refused with EINVAL, each logging one warning.
  for (const int32_t refused : {0, -5}) {
    SetLastError(0);
    EXPECT_EQ(m_Stream->Reserve(refused), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EINVAL));
  }
  EXPECT_EQ(capture.Count(LogLevel::Warn, "CNetStream::Reserve, refused len = "), 2);
  EXPECT_EQ(Flush(), 100) << "the buffer kept its bytes";
  ExpectPeerReceived(buffered);
}

TEST_F(NetStreamTest, NegativeLengthIsRefusedAndLeavesTheBuffer) {
  LogCapture capture;
  const std::string bytes = PatternBody(9, 100);
  ASSERT_EQ(Write(bytes), 100);
  // A negative length is refused before any send, so the 100 buffered bytes are untouched and no
  // send is recorded.
  EXPECT_EQ(m_Stream->SendBuf_o(bytes.data(), -1), -1);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EINVAL));
  EXPECT_TRUE(capture.Contains(LogLevel::Warn, "CNetStream::SendBuf_o, refused negative len = -1"));
  EXPECT_EQ(m_Stream->SendAll(bytes.data(), -1), -1);
  EXPECT_TRUE(m_Sender.Lengths().empty());
  EXPECT_EQ(Flush(), 100);
  ExpectPeerReceived(bytes);
}

TEST_F(NetStreamTest, NullDataIsLoggedAsCriticalAndLeavesTheBuffer) {
  LogCapture capture;
  const std::string bytes = PatternBody(10, 100);
  ASSERT_EQ(Write(bytes), 100);
  // Null data with a positive length gives 0, not -1, sets EFAULT and logs once at Critical level.
  EXPECT_EQ(m_Stream->SendBuf_o(nullptr, 20), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(EFAULT));
  EXPECT_EQ(capture.Texts(LogLevel::Critical),
            std::vector<std::string>{"CNetStream::SendBuf_o, lpData = 0, len = 20"});
  EXPECT_EQ(Flush(), 100);
  ExpectPeerReceived(bytes);
}

TEST_F(NetStreamTest, EscapedExceptionIsLoggedAsCriticalAndGivesZero) {
  LogCapture capture;
  const std::string bytes = PatternBody(11, 8191);
  // The sender throws on its next call. The write still returns 0 and logs the data pointer and
  // length.
  m_Sender.ThrowOnNextCall();
  EXPECT_EQ(Write(bytes), 0);
  // The log prints the address with %d, so the expected text uses the same 32-bit truncation of
  // the pointer.
  const auto address = static_cast<int32_t>(reinterpret_cast<uintptr_t>(bytes.data()));
  EXPECT_EQ(capture.Texts(LogLevel::Critical),
            std::vector<std::string>{
                maplink::FormatText("CNetStream::SendBuf_o, lpData = %d, len = %d", address, 8191)});
}

TEST_F(NetStreamTest, DestroyedStreamDropsBufferedBytes) {
  {
    CNetStream stream(m_Client.GetSocket(), m_Sender);
    const std::string bytes = PatternBody(12, 100);
    EXPECT_EQ(stream.SendBuf_o(bytes.data(), 100), 100);
  }
  m_Client.Close();
  EXPECT_TRUE(m_Sender.Lengths().empty());
  EXPECT_TRUE(m_Peer.SeesEndOfStream());
}

TEST_F(NetStreamTest, WritingToAPeerThatHasGoneFailsWithoutSignal) {
  // With no sender given, the stream sends on the real socket.
  CNetStream stream(m_Client.GetSocket());
  m_Peer.CloseConnection();
  const std::string bytes = PatternBody(13, 8191);
  // The first writes may still be taken; once the peer's reset is back,
  // they fail. Without MSG_NOSIGNAL, SIGPIPE would end this program here.
  EXPECT_TRUE(maplink::test::WaitUntil([&] { return stream.SendBuf_o(bytes.data(), 8191) == -1; }));
  const uint32_t error = GetLastError();
  EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
}

}  // namespace
