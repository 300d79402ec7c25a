/*
 * Runs the receive thread one step at a time. Each step waits for room in the receive queue, reads
 * one block from the current connection, and resets the frame dispatcher when the connection has
 * changed. It then cuts the block into frames and turns each payload into a pooled packet. Packets
 * collect in m_Arrived and reach the receive queue in one PushRecvAll per block, through
 * QueueArrived, which the destructor also calls. Refused frames and short payloads are counted in
 * m_Refused with the bytes they dropped.
 */
#include "link/ReceiveLoop.h"

#include <cerrno>
#include <utility>

#include "framing/FrameFormat.h"
#include "link/MapServerNetLogic.h"
#include "packet/PackHead.h"
#include "platform/LastError.h"
#include "platform/Thread.h"
#include "recorder/OneWayPackRec.h"
#include "support/LogBinding.h"

namespace maplink {

ReceiveLoop::ReceiveLoop(ConnectionSource& socket, MapServerNetLogic& queues, LoopServices services)
    : m_Socket(socket), m_Queues(queues), m_Services(std::move(services)) {}

ReceiveLoop::~ReceiveLoop() { QueueArrived(); }

LoopResult ReceiveLoop::RunOnce() {
  if (!m_Queues.RecvLimit().WaitForRoom(kRoomWaitMs)) return LoopResult::Waiting();
  // Grows back to a whole block: only the part the last read left out is filled.
  m_Block.resize(kBlockSize);
  // A stream that ends in order sets no error: the last-error value stays 0.
  platform::SetLastError(0);
  std::shared_ptr<const Connection> connection;
  // A stop request interrupts the thread: the wait for bytes ends, so a
  // quiet peer does not hold the stop up.
  platform::Wakeup* const interrupt = platform::Thread::CurrentInterrupt();
  const int32_t received = m_Socket.Receive(connection, m_Block.data(), kBlockSize, interrupt);
  // A cancelled wait is a stop request, not a failure: the interrupt is cleared and the run
  // returns Waiting.
  if (received < 0 && interrupt != nullptr && platform::GetLastError() == ECANCELED) {
    interrupt->Clear();
    return LoopResult::Waiting();
  }
  // A result of 0 is an orderly close, with last error 0; a negative result is a failed read. Both
  // end the run as Failed.
  if (received <= 0) {
    return LoopResult::Failed(LoopResult::Step::Read, std::move(connection), platform::GetLastError());
  }
  if (connection->Serial() != m_StreamSerial) StartNewStream(connection->Serial());
  // Shrinks the block to the bytes read, so the cutter never sees leftover tail bytes from an
  // earlier block.
  m_Block.resize(static_cast<size_t>(received));
  CutBlock();
  return LoopResult::Worked();
}

void ReceiveLoop::StartNewStream(uint64_t serial) {
  m_StreamSerial = serial;
  const size_t stale = m_Dispatcher.GetHeldLength();
  if (stale == 0) return;
  m_Dispatcher.ClearBuffer();
  m_Refused.Count(RefusedInputCounter::Cause::StaleFrame, stale);
  uint32_t folded = 0;
  if (m_StaleFrameLog.Admit(folded)) {
    GetLogger()->LogWarn("GameServerProcess dropped %d bytes of a frame the last connection cut off%s",
                         static_cast<int>(stale), FoldedSuffix(folded).c_str());
  }
}

void ReceiveLoop::CutBlock() {
  OneWayPackRec* recorder = m_Services.findRecorder(LinkDirection::Receive);
  ChPackageDispatcher::FrameCutter cutter(m_Dispatcher, m_Block);
  // Payloads keep the loop going; a refusal is counted and ends it, and so does any other kind of
  // cut.
  for (;;) {
    const ChPackageDispatcher::Cut cut = cutter.Next();
    if (cut.kind == ChPackageDispatcher::Cut::Kind::Payload) {
      OnPayload(cut.payload, recorder);
      continue;
    }
    if (cut.kind == ChPackageDispatcher::Cut::Kind::Refused) OnRefused(cut.refusal, cut.droppedBytes);
    break;
  }
  QueueArrived();
}

void ReceiveLoop::OnPayload(std::string_view payload, OneWayPackRec* recorder) {
  // Counts payload bytes, not frame bytes.
  m_ReceivedBytes.store(m_ReceivedBytes.load(std::memory_order_relaxed) + payload.size(), std::memory_order_relaxed);
  if (recorder != nullptr) recorder->RecordPack(payload);

  const auto headLength = static_cast<size_t>(sizeof(tagPackHead));
  if (payload.size() < headLength) {
    // Adds frame::kLongPackHeadLen to the payload size: a 10-byte payload counts 10 +
    // kLongPackHeadLen dropped bytes.
    m_Refused.Count(RefusedInputCounter::Cause::ShortPayload, payload.size() + frame::kLongPackHeadLen);
    uint32_t folded = 0;
    if (m_ShortPayloadLog.Admit(folded)) {
      GetLogger()->LogWarn("GameServerProcess::OnPackage dropped a frame of %d bytes: shorter than a packet header%s",
                           static_cast<int>(payload.size()), FoldedSuffix(folded).c_str());
    }
    return;
  }
  tagPackHead head{};
  MMORPG::ParseHead(&head, payload.data(), 0);
  MMORPG::MMORPGPacket* packet = m_Services.pool.Alloc();
  // With no packet from the pool this payload is dropped; the block's other packets are still
  // queued.
  if (packet == nullptr) return;  // the pool has logged it
  packet->SetHead(&head);
  // The body is everything after the fixed-size head.
  packet->ReadData(payload.data() + headLength, static_cast<int32_t>(payload.size() - headLength));
  m_Arrived.push_back(packet);
}

void ReceiveLoop::OnRefused(ChPackageDispatcher::Refusal why, size_t droppedBytes) {
  // Every refusal other than BadMarker is counted as an over-long length.
  m_Refused.Count(why == ChPackageDispatcher::Refusal::BadMarker ? RefusedInputCounter::Cause::BadMarker
                                                                 : RefusedInputCounter::Cause::OverLongLength,
                  droppedBytes);
}

void ReceiveLoop::QueueArrived() {
  if (!m_Arrived.empty()) m_Queues.PushRecvAll(m_Arrived);
  // Cleared after the push, so the destructor's call never queues the same packets twice.
  m_Arrived.clear();
}

}  // namespace maplink
