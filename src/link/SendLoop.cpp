#include "link/SendLoop.h"

#include <span>

#include "link/LinkRecorder.h"
#include "packet/MMORPGPacketPool.h"
#include "packet/SendFrame.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "recorder/OneWayPackRec.h"

namespace maplink {

namespace {

// A packet's frame, written by the stream where it goes.
class FrameBytes final : public CNetStream::Bytes {
 public:
  explicit FrameBytes(MMORPG::MMORPGPacket& packet) : m_Packet(packet) {}
  void CopyTo(char* out) const override { WriteSendFrame(m_Packet, out); }

 private:
  MMORPG::MMORPGPacket& m_Packet;
};

// Whether a stream result is a success: above 0, or a flush that found
// nothing to send.
bool Succeeded(int32_t result) { return result > 0 || platform::GetLastError() == ERROR_NOTHING_TO_SEND; }

}  // namespace

SendLoop::SendLoop(MapServerNetLogic& logic, FlBlockSocket& socket, platform::SocketSender& sender,
                   PoolTrimmer& trimmer)
    : m_Logic(logic), m_Socket(socket), m_Sender(sender), m_Trimmer(trimmer) {
  m_Batch.reserve(kBatch);
}

SendLoop::Result SendLoop::Run() {
  // An idle run would only find nothing to flush: it answers the same
  // without a stream. Its pause ends as soon as the host queues a packet.
  if (m_Logic.GetSendCount() == 0) {
    m_Trimmer.Tick(platform::CoarseClock().NowMs());
    if (m_Logic.ArmSendWakeIfEmpty()) return {};
  }
  CNetStream& stream = StreamForConnection();
  OneWayPackRec* recorder = FindLinkRecorder(LinkDirection::Send);
  bool wroteFrame = false;

  while (m_Logic.GetSendCount() != 0) {
    m_Logic.TakeSend(m_Batch, kBatch);
    for (size_t i = 0; i < m_Batch.size(); ++i) {
      wroteFrame = true;
      if (!Write(stream, *m_Batch[i], recorder)) return Fail(kWriteFailedLine, i + 1);
    }
    if (!m_Batch.empty()) MMORPG::FreeMany(m_Batch);
    m_Batch.clear();
  }

  platform::SetLastError(0);
  if (!Succeeded(stream.SendBuf_o(nullptr, 0))) return Fail(kFlushFailedLine, 0);
  Result done;
  done.outcome = wroteFrame ? Outcome::Wrote : Outcome::Idle;
  return done;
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
  const int32_t inPlace = recorder == nullptr ? InPlaceFrameLength(packet) : 0;
  if (inPlace > 0) {
    CountSent(static_cast<size_t>(inPlace));
    return Succeeded(stream.SendBuilt(FrameBytes(packet), inPlace));
  }
  BuildSendFrame(packet, m_Payload, m_Frame);
  // A frame the packet's dispatcher refused to make (it has logged why).
  if (m_Frame.empty()) return true;
  CountSent(m_Frame.size());
  if (recorder != nullptr) recorder->RecordPack(m_Frame);
  return Succeeded(stream.SendBuf_o(m_Frame.data(), static_cast<int32_t>(m_Frame.size())));
}

void SendLoop::CountSent(size_t frameLength) {
  // Only this thread adds: a plain load and store.
  m_SentBytes.store(m_SentBytes.load(std::memory_order_relaxed) + frameLength, std::memory_order_relaxed);
}

SendLoop::Result SendLoop::Fail(int line, size_t written) {
  const Result result{
      .outcome = Outcome::Failed, .line = line, .connection = m_Connection, .lastError = platform::GetLastError()};
  m_Logic.PushSendFront(std::span(m_Batch).subspan(written));
  m_Batch.resize(written);
  if (!m_Batch.empty()) MMORPG::FreeMany(m_Batch);
  m_Batch.clear();
  m_Stream.reset();
  m_Connection.reset();
  return result;
}

}  // namespace maplink
