#pragma once

#include <maplink/IGameServerProcess.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framing/ChPackageDispatcher.h"
#include "link/LoopResult.h"
#include "link/LoopServices.h"
#include "link/RefusedInputCounter.h"
#include "support/LogThrottle.h"
#include "transport/ConnectionSource.h"

class MapServerNetLogic;

namespace maplink {

class OneWayPackRec;

// The link's receive loop: reads the connection a block at a time, cuts
// each block into frames and queues their packets for the host together,
// once the block is cut. A new connection starts a new stream: a half frame
// held from the old one is dropped (and counted), never joined to the new
// one's bytes. A full receive queue is not read, so TCP holds the peer back
// and nothing is dropped.
//
// Threads: RunOnce runs on the receive thread, which owns every member; the
// byte total and the refusal totals may be read from any thread.
class ReceiveLoop {
 public:
  static constexpr int32_t kBlockSize = 8192;
  // How long a run waits for room in a full receive queue before it ends
  // (and the next begins, unless the thread is ending).
  static constexpr uint32_t kRoomWaitMs = 100;

  // Everything given must outlive the loop.
  ReceiveLoop(ConnectionSource& socket, MapServerNetLogic& queues, LoopServices services);
  // Queues what a block whose cutting threw left behind.
  ~ReceiveLoop();
  ReceiveLoop(const ReceiveLoop&) = delete;
  ReceiveLoop& operator=(const ReceiveLoop&) = delete;

  // One run: one read of the current connection, cut and queued (Worked);
  // Waiting when the receive queue had no room for as long as a run waits;
  // Failed (step Read) when the read failed or the peer closed.
  LoopResult RunOnce();

  uint64_t ReceivedBytes() const { return m_ReceivedBytes.load(std::memory_order_relaxed); }
  RefusedInput RefusedTotals() const { return m_Refused.Totals(); }

 private:
  void StartNewStream(uint64_t serial);
  void CutBlock();
  void OnPayload(std::string_view payload, OneWayPackRec* recorder);
  void OnRefused(ChPackageDispatcher::Refusal why, size_t droppedBytes);
  // Queues the block's packets.
  void QueueArrived();

  ConnectionSource& m_Socket;
  MapServerNetLogic& m_Queues;
  const LoopServices m_Services;
  ChPackageDispatcher m_Dispatcher;
  // The serial number of the connection the dispatcher's stream belongs to.
  uint64_t m_StreamSerial = 0;
  // The block read, kept for its capacity.
  std::string m_Block;
  // The packets cut from the block, queued together once it is cut.
  std::vector<MMORPG::MMORPGPacket*> m_Arrived;
  // Written by the receive thread only: a plain load and store.
  std::atomic<uint64_t> m_ReceivedBytes{0};
  RefusedInputCounter m_Refused;
  LogThrottle m_ShortPayloadLog;
  LogThrottle m_StaleFrameLog;
};

}  // namespace maplink
