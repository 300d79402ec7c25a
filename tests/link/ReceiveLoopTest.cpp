// The receive loop on its own, through a scripted socket: how reads cut
// into frames become queued packets, what a new connection and a failed
// read do, and a full receive queue.

#include "link/ReceiveLoop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "link/LoopFakes.h"

namespace maplink::test {
namespace {

using Outcome = LoopResult::Outcome;

// Takes every queued packet, checks its body and gives it back; returns the
// session ids in order.
std::vector<uint32_t> TakeQueued(LoopBench& bench) {
  // Drains the receive queue until PopRecv returns null, keeping arrival order.
  std::vector<uint32_t> sessions;
  while (MMORPG::MMORPGPacket* packet = bench.queues.PopRecv()) {
    const uint32_t session = packet->GetHead()->SessionID;
    sessions.push_back(session);
    // Every frame in these tests is built with a body of ten times its session id, so for example
    // session 3 must hold LoopBench::Body(3, 30).
    EXPECT_EQ(std::string(packet->GetData(), static_cast<size_t>(packet->GetDataLen())),
              LoopBench::Body(session, session * 10)) << "session " << session;
    // Each packet goes back to the pool here, so the counters can reach zero at the end of each
    // case.
    bench.pool.Free(packet);
  }
  return sessions;
}

TEST(ReceiveLoopTest, ReadsBecomeWholePacketsQueuedInOrderWhateverTheirCuts) {
  LogCapture log;
  struct Read {
    // Index into the connections array below: 1 and 2 are fake connections, 0 is null.
    int connection;  // 0: none
    std::string bytes;
    uint32_t error;
  };
  struct Case {
    const char* name;
    std::vector<Read> reads;
    std::vector<Outcome> outcomes;
    std::vector<uint32_t> queued;
    // Only whether this is nonzero is checked: a case that drops a half frame expects one
    // StaleFrames, whatever its length.
    uint64_t staleBytes;
  };
  // This bench only builds frame bytes; each case gets a fresh bench and socket below.
  LoopBench frames;
  const std::string f1 = frames.Frame(1, 10), f2 = frames.Frame(2, 20), f3 = frames.Frame(3, 30),
                    f4 = frames.Frame(4, 40);
  // Ten frames of about 1 KiB: more than one block.
  std::string big;
  std::vector<uint32_t> bigSessions;
  for (uint32_t session = 100; session < 110; ++session) {
    big += frames.Frame(session, session * 10);
    bigSessions.push_back(session);
  }
  // For example, in the third case f1 and 11 bytes of f2 arrive on connection 1, then f3 on
  // connection 2: the 11 bytes are dropped, sessions 1 and 3 are queued, and StaleFrames is 1. The
  // last case has one read but two expected runs, so the ten frames take two RunOnce calls.
  const Case cases[] = {
      {"a frame cut over three reads",
       {{1, f1.substr(0, 3), 0}, {1, f1.substr(3, 10), 0}, {1, f1.substr(13), 0}},
       {Outcome::Worked, Outcome::Worked, Outcome::Worked},
       {1},
       0},
      {"whole frames and half of one, the rest with the next",
       {{1, f1 + f2 + f3.substr(0, 20), 0}, {1, f3.substr(20) + f4, 0}},
       {Outcome::Worked, Outcome::Worked},
       {1, 2, 3, 4},
       0},
      {"a new connection drops the old one's half frame",
       {{1, f1 + f2.substr(0, 11), 0}, {2, f3, 0}},
       {Outcome::Worked, Outcome::Worked},
       {1, 3},
       11},
      {"a failed read in the middle of the stream",
       {{1, f1 + f2.substr(0, 5), 0}, {1, "", ECONNRESET}, {2, f3, 0}},
       {Outcome::Worked, Outcome::Failed, Outcome::Worked},
       {1, 3},
       5},
      {"the peer closing, then no connection",
       {{1, f4, 0}, {1, "", 0}, {0, "", ENOTCONN}},
       {Outcome::Worked, Outcome::Failed, Outcome::Failed},
       {4},
       0},
      {"more than a block in one go", {{1, big, 0}}, {Outcome::Worked, Outcome::Worked}, bigSessions, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopBench bench;
    ScriptedSource socket;
    const std::shared_ptr<const Connection> connections[] = {nullptr, FakeConnection(1), FakeConnection(2)};
    for (const Read& read : c.reads) {
      socket.reads.push_back({connections[read.connection], read.bytes, read.error});
    }
    ReceiveLoop loop(socket, bench.queues, bench.Services());
    std::vector<Outcome> outcomes;
    // Runs as many times as outcomes are expected, not as many as reads, since one read can feed
    // more than one run.
    for (size_t run = 0; run < c.outcomes.size(); ++run) {
      // The connection and error are noted before RunOnce, because the run consumes the front
      // read.
      const std::shared_ptr<const Connection> reading = socket.reads.front().connection;
      const uint32_t error = socket.reads.front().error;
      const LoopResult result = loop.RunOnce();
      outcomes.push_back(result.outcome);
      // Only a failed run carries a step, connection and error to check.
      if (result.outcome != Outcome::Failed) continue;
      EXPECT_EQ(result.step, LoopResult::Step::Read);
      EXPECT_EQ(result.connection, reading) << "the connection it failed on";
      EXPECT_EQ(result.error, error);
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_TRUE(socket.reads.empty()) << "every scripted read was made";
    EXPECT_EQ(bench.counters.GetCount(), static_cast<int32_t>(c.queued.size()))
        << "counted while queued, never while free in a cache";
    EXPECT_EQ(bench.received.GetPackCount(), static_cast<int32_t>(c.queued.size()));
    EXPECT_EQ(TakeQueued(bench), c.queued);
    // StaleFrames counts dropped half frames, not their bytes.
    EXPECT_EQ(loop.RefusedTotals().StaleFrames, c.staleBytes > 0 ? 1u : 0u);
    EXPECT_EQ(bench.counters.GetCount(), 0);
  }
}

TEST(ReceiveLoopTest, AFullReceiveQueueIsNotReadUntilTheHostTakesAPacket) {
  LoopBench bench;
  ScriptedSource socket;
  const std::shared_ptr<const Connection> connection = FakeConnection(1);
  socket.reads.push_back({connection, bench.Frame(2, 20)});
  // With this limit and one packet already queued, the receive queue is full before the loop runs.
  ASSERT_TRUE(bench.queues.RecvLimit().Set(1, 1 << 20));
  ASSERT_TRUE(bench.queues.PushRecv(bench.Packet(1, 10)));
  ReceiveLoop loop(socket, bench.queues, bench.Services());

  // The loop checks for room before reading, so it waits and the frame stays unread in the socket.
  EXPECT_EQ(loop.RunOnce().outcome, Outcome::Waiting);
  EXPECT_EQ(socket.reads.size(), 1u) << "nothing was read";
  EXPECT_EQ(TakeQueued(bench), std::vector<uint32_t>{1});
  // Once the host has taken packet 1 there is room, so the next run reads and queues packet 2.
  EXPECT_EQ(loop.RunOnce().outcome, Outcome::Worked);
  EXPECT_EQ(TakeQueued(bench), std::vector<uint32_t>{2});
}

}  // namespace
}  // namespace maplink::test
