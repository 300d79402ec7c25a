// The send loop on its own, through a sender that notes every write: how
// queued packets become frames on the connection the socket has now, and
// what a failed write keeps and loses.

#include "link/SendLoop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "link/LoopFakes.h"

namespace maplink::test {
namespace {

using Outcome = LoopResult::Outcome;

class SendLoopTest : public ::testing::Test {
 protected:
  // One packet per size, with consecutive sessions from firstSession; an ASSERT failing here only
  // returns from this helper.
  void Queue(uint32_t firstSession, const std::vector<size_t>& bodySizes) {
    uint32_t session = firstSession;
    for (const size_t size : bodySizes) ASSERT_TRUE(m_Bench.queues.PushSend(m_Bench.Packet(session++, size)));
  }
  // Builds the bytes the same packets should become, to compare with what was written.
  std::string Frames(uint32_t firstSession, const std::vector<size_t>& bodySizes) {
    std::string frames;
    uint32_t session = firstSession;
    for (const size_t size : bodySizes) frames += m_Bench.Frame(session++, size);
    return frames;
  }
  // Everything written to the handle, in order.
  std::string WrittenTo(const Connection& connection) const {
    // Keeps only writes to this connection's socket, so bytes sent to another connection are left
    // out.
    std::string bytes;
    for (const NotingSender::Write& write : m_Sender.writes) {
      if (write.socket == connection.Socket()) bytes += write.bytes;
    }
    return bytes;
  }

  LogCapture m_Log;
  LoopBench m_Bench;
  ScriptedSource m_Socket;
  NotingSender m_Sender;
  PoolTrimmer m_Trimmer;
  // Declared last, so every object the loop is given is built before it.
  SendLoop m_Loop{m_Bench.queues, m_Socket, m_Sender, m_Trimmer, m_Bench.Services()};
};

TEST_F(SendLoopTest, QueuedPacketsLeaveAsFramesInOneFlushAndGoBackToThePool) {
  const std::shared_ptr<const Connection> connection = FakeConnection(1);
  m_Socket.current = connection;
  // With nothing queued, the run waits and writes nothing.
  EXPECT_EQ(m_Loop.Run().outcome, Outcome::Waiting) << "nothing queued";
  EXPECT_TRUE(m_Sender.writes.empty());

  const std::vector<size_t> bodies = {10, 0, 300};
  Queue(1, bodies);
  EXPECT_EQ(m_Loop.Run().outcome, Outcome::Worked);
  // Bodies of 10, 0 and 300 bytes reach the sender in one write; the empty body still makes a
  // frame.
  ASSERT_EQ(m_Sender.writes.size(), 1u) << "one flush";
  EXPECT_EQ(WrittenTo(*connection), Frames(1, bodies));
  // SentBytes counts whole frames, not just their bodies.
  EXPECT_EQ(m_Loop.SentBytes(), Frames(1, bodies).size());
  EXPECT_EQ(m_Bench.sent.GetPackCount(), 3);
  EXPECT_EQ(m_Bench.counters.GetCount(), 0) << "every packet back in the pool";
  EXPECT_EQ(m_Loop.Run().outcome, Outcome::Waiting);
}

TEST_F(SendLoopTest, ANewConnectionGetsANewStreamAndNoByteMeantForTheOldOne) {
  const std::shared_ptr<const Connection> first = FakeConnection(1);
  const std::shared_ptr<const Connection> second = FakeConnection(2);
  m_Socket.current = first;
  Queue(1, {10});
  EXPECT_EQ(m_Loop.Run().outcome, Outcome::Worked);
  m_Socket.current = second;
  Queue(2, {20});
  EXPECT_EQ(m_Loop.Run().outcome, Outcome::Worked);
  EXPECT_EQ(WrittenTo(*first), Frames(1, {10}));
  EXPECT_EQ(WrittenTo(*second), Frames(2, {20}));
}

TEST_F(SendLoopTest, AFailedWriteReportsItsConnectionAndPutsBackWhatWasNotWritten) {
  struct Case {
    // failingCall is the index of the sender call that fails, 0 for the first; leftQueued is how
    // many packets must be put back in the send queue.
    const char* name;
    std::vector<size_t> bodies;
    int failingCall;
    LoopResult::Step step;
    int32_t leftQueued;
  };
  // Bodies of 3000 bytes: the stream's buffer takes two frames; the third's
  // write sends them (call 0).
  const Case cases[] = {
      {"in the middle of a batch", {3000, 3000, 3000, 3000, 3000}, 0, LoopResult::Step::Write, 2},
      {"the flush", {10, 20}, 0, LoopResult::Step::Flush, 0},
  };
  // Sessions advance past each case's packets, so the second case starts at session 6 on a fresh
  // connection.
  uint32_t session = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<const Connection> connection = FakeConnection(session);
    m_Socket.current = connection;
    // Clearing the notes means WrittenTo below sees only this case's writes.
    m_Sender.writes.clear();
    m_Sender.failingCall = c.failingCall;
    const uint64_t sentBefore = m_Loop.SentBytes();
    Queue(session, c.bodies);

    const LoopResult result = m_Loop.Run();
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.step, c.step);
    EXPECT_EQ(result.connection, connection);
    EXPECT_EQ(result.error, static_cast<uint32_t>(ECONNRESET));
    EXPECT_EQ(m_Bench.queues.GetSendCount(), c.leftQueued);
    EXPECT_EQ(m_Bench.counters.GetCount(), c.leftQueued) << "only what is queued is out";
    // Packets handed to the stream are those not put back: in the first case 5 - 2 = 3, the two
    // written and the third, lost in the failed write.
    const size_t handed = c.bodies.size() - static_cast<size_t>(c.leftQueued);
    const std::vector<size_t> handedBodies(c.bodies.begin(), c.bodies.begin() + static_cast<ptrdiff_t>(handed));
    EXPECT_EQ(m_Loop.SentBytes() - sentBefore, Frames(session, handedBodies).size())
        << "the packets handed to the stream are counted, the lost one too";

    // The next run starts a new stream: what was put back leaves first.
    m_Sender.failingCall = -1;
    m_Sender.writes.clear();
    // A second run with nothing put back waits; the flush case lost both of its packets.
    EXPECT_EQ(m_Loop.Run().outcome, c.leftQueued > 0 ? Outcome::Worked : Outcome::Waiting);
    const std::vector<size_t> rest(c.bodies.begin() + static_cast<ptrdiff_t>(handed), c.bodies.end());
    // Only the packets put back are written, starting after the handed ones: sessions 4 and 5 in
    // the first case.
    EXPECT_EQ(WrittenTo(*connection), rest.empty() ? "" : Frames(session + static_cast<uint32_t>(handed), rest));
    EXPECT_EQ(m_Bench.counters.GetCount(), 0);
    // Moves past every session of this case, both handed and put back.
    session += static_cast<uint32_t>(c.bodies.size());
  }
}

TEST_F(SendLoopTest, WithoutAConnectionTheRunFailsWithoutOne) {
  Queue(1, {10});
  // With no current connection, the run fails at the flush with a null connection and EBADF, and
  // the packet is not kept in the queue.
  const LoopResult result = m_Loop.Run();
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_EQ(result.step, LoopResult::Step::Flush);
  EXPECT_EQ(result.connection, nullptr);
  EXPECT_EQ(result.error, static_cast<uint32_t>(EBADF));
  EXPECT_EQ(m_Bench.counters.GetCount(), 0) << "the packet went out with the stream, counted";
}

}  // namespace
}  // namespace maplink::test
