#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/LoopResult.h"
#include "link/LoopServices.h"
#include "link/MapServerNetLogic.h"
#include "maplink/MMORPGPacket.h"
#include "packet/PoolTrimmer.h"
#include "platform/SocketSender.h"
#include "recorder/OneWayPackRec.h"
#include "transport/CNetStream.h"
#include "transport/Connection.h"
#include "transport/ConnectionSource.h"

namespace maplink {

// The link's send loop: each run takes the queued packets off the send
// queue in batches (pointers, one hold of the queue's lock a batch), frames
// each straight into the stream's buffer with the link's own settings (a
// 4-byte length, no CRC), gives the batch back to the pool once it is
// written, and flushes when the queue is empty.
//
// The loop holds the connection it works on and its stream across runs
// while the socket's current connection stays the same; a new connection,
// a closed socket or a failed write makes the next run start a new stream,
// so bytes meant for one connection never reach another.
//
// A failed write or flush loses at most the bytes buffered in the stream and
// the packet being written (both counted and recorded already); packets
// taken but not yet written go back to the front of the send queue, in
// order, for the next run, neither counted nor recorded yet.
//
// Threads: Run on the send thread only; every member but m_SentBytes is
// that thread's. SentBytes from any thread.
class SendLoop {
 public:
  // Packets taken off the queue at a time. Held until written: a larger
  // batch of large bodies no longer fits the cache before it goes back.
  static constexpr size_t kBatch = 64;

  // Everything given must outlive the loop.
  SendLoop(MapServerNetLogic& logic, ConnectionSource& socket, platform::SocketSender& sender, PoolTrimmer& trimmer,
           LoopServices services);
  SendLoop(const SendLoop&) = delete;
  SendLoop& operator=(const SendLoop&) = delete;

  // One run of the send thread: Worked after writing and flushing frames,
  // Waiting when nothing was queued (the pause may begin), Failed when a
  // write (step Write) or the flush (step Flush) failed.
  LoopResult Run();

  // Bytes of every frame handed to the stream: written by Run only.
  uint64_t SentBytes() const { return m_SentBytes.load(std::memory_order_relaxed); }

 private:
  // The stream for the socket's connection now: the one kept, or a new one.
  CNetStream& StreamForConnection();
  // Hands one packet's frame to the stream; false when the write failed.
  bool Write(CNetStream& stream, MMORPG::MMORPGPacket& packet, OneWayPackRec* recorder);
  void CountSent(size_t frameLength);
  // Gives back the first "written" packets of the batch, puts the rest
  // back at the front of the queue and drops the stream and the connection.
  LoopResult Fail(LoopResult::Step step, size_t written);

  MapServerNetLogic& m_Logic;
  ConnectionSource& m_Socket;
  platform::SocketSender& m_Sender;
  PoolTrimmer& m_Trimmer;
  const LoopServices m_Services;

  std::shared_ptr<const Connection> m_Connection;
  std::unique_ptr<CNetStream> m_Stream;
  std::vector<MMORPG::MMORPGPacket*> m_Batch;
  // Where a recorded frame goes when the stream could not take it.
  std::string m_LostFrame;
  std::atomic<uint64_t> m_SentBytes{0};
};

}  // namespace maplink
