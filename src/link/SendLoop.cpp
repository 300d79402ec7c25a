#include "link/SendLoop.h"

#include <span>
#include <string_view>
#include <utility>

#include "packet/MMORPGPacketPool.h"
#include "packet/SendFrame.h"
#include "platform/LastError.h"
#include "recorder/OneWayPackRec.h"

namespace maplink {

namespace {

// Whether a stream result is a success: above 0, or a flush that found
// nothing to send.
bool Succeeded(int32_t result) { return result > 0 || platform::GetLastError() == ERROR_NOTHING_TO_SEND; }

}  // namespace

SendLoop::SendLoop(MapServerNetLogic& logic, ConnectionSource& socket, platform::SocketSender& sender,
                   PoolTrimmer& trimmer, LoopServices services)
    : m_Logic(logic), m_Socket(socket), m_Sender(sender), m_Trimmer(trimmer), m_Services(std::move(services)) {
  m_Batch.reserve(kBatch);
}

LoopResult SendLoop::Run() {
  // An idle run would only find nothing to flush: it answers the same
  // without a stream. Its pause ends as soon as the host queues a packet.
  if (m_Logic.GetSendCount() == 0) {
    m_Trimmer.Tick(m_Services.clock.NowMs());
    if (m_Logic.ArmSendWakeIfEmpty()) return LoopResult::Waiting();
  }
  CNetStream& stream = StreamForConnection();
  OneWayPackRec* recorder = m_Services.findRecorder(LinkDirection::Send);
  bool wroteFrame = false;

  while (m_Logic.GetSendCount() != 0) {
    m_Logic.TakeSend(m_Batch, kBatch);
    for (size_t i = 0; i < m_Batch.size(); ++i) {
      wroteFrame = true;
      if (!Write(stream, *m_Batch[i], recorder)) return Fail(LoopResult::Step::Write, i + 1);
    }
    if (!m_Batch.empty()) m_Services.pool.FreeMany(m_Batch);
    m_Batch.clear();
  }

  platform::SetLastError(0);
  if (!Succeeded(stream.SendBuf_o(nullptr, 0))) return Fail(LoopResult::Step::Flush, 0);
  return wroteFrame ? LoopResult::Worked() : LoopResult::Waiting();
}

CNetStream& SendLoop::StreamForConnection() {
  std::shared_ptr<const Connection> current = m_Socket.Current();
  if (m_Stream != nullptr && current == m_Connection) return *m_Stream;
  m_Stream.reset();
  m_Connection = std::move(current);
  // Without a connection every write fails, and the run reports it.
  m_Stream = std::make_unique<CNetStream>(m_Connection != nullptr ? m_Connection->Socket() : platform::kNoSocket,
                                          m_Sender);
  return *m_Stream;
}

bool SendLoop::Write(CNetStream& stream, MMORPG::MMORPGPacket& packet, OneWayPackRec* recorder) {
  // Cleared first, so only this write's own failure can read as "nothing to send".
  platform::SetLastError(0);
  const int32_t length = LinkFrameLength(packet);
  // Never so long once queued: the send queue's limit refuses such bodies.
  if (length == 0) return true;
  CountSent(static_cast<size_t>(length));
  // When the send of what was buffered fails, the packet is lost with it:
  // counted and recorded as handed over all the same.
  char* const place = stream.Reserve(length);
  char* frame = place;
  if (frame == nullptr) {
    if (recorder == nullptr) return false;
    m_LostFrame.resize(static_cast<size_t>(length));
    frame = m_LostFrame.data();
  }
  WriteLinkFrame(packet, frame);
  if (recorder != nullptr) recorder->RecordPack(std::string_view(frame, static_cast<size_t>(length)));
  return place != nullptr && Succeeded(stream.Commit());
}

void SendLoop::CountSent(size_t frameLength) {
  // Only this thread adds: a plain load and store.
  m_SentBytes.store(m_SentBytes.load(std::memory_order_relaxed) + frameLength, std::memory_order_relaxed);
}

LoopResult SendLoop::Fail(LoopResult::Step step, size_t written) {
  LoopResult result = LoopResult::Failed(step, std::move(m_Connection), platform::GetLastError());
  m_Logic.PushSendFront(std::span(m_Batch).subspan(written));
  m_Batch.resize(written);
  if (!m_Batch.empty()) m_Services.pool.FreeMany(m_Batch);
  m_Batch.clear();
  m_Stream.reset();
  m_Connection.reset();
  return result;
}

}  // namespace maplink
