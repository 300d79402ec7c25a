#include "recorder/CaptureStream.h"

#include <limits>
#include <utility>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "support/LogBinding.h"

namespace maplink {

namespace {

constexpr const char* kApplication = "maplink " MAPLINK_VERSION;

// How long the writer rests when there is nothing to do, and how long it
// waits for a full FIFO in one round.
constexpr uint32_t kPassMs = 5;
// Packets younger than this stay queued while the other direction's queue
// is empty: a packet of that direction stamped a moment earlier may still
// be on its way in, and the capture is in time order.
constexpr uint64_t kHoldBackUs = 5000;
// Encoded bytes the writer holds at most while the sink does not take them.
constexpr size_t kOutLimit = 1024 * 1024;
// Statistics and the drop log line come at most this often.
constexpr uint32_t kReportIntervalMs = 1000;
// How long a stopping stream waits for a FIFO's reader to take what is left.
constexpr uint32_t kFinishMs = 1000;

}  // namespace

CaptureStream::CaptureStream(OneWayPackRec& received, OneWayPackRec& sent, std::unique_ptr<CaptureSink> sink)
    : platform::Thread([](const char* what) { GetLogger()->LogError("capture stream writer: %s", what); }),
      m_ReceivedDirection(received),
      m_SentDirection(sent),
      m_Sink(std::move(sink)) {
  m_Out.reserve(kOutLimit + PcapngWriter::kSnapLength + 1024);
  SetName("CaptureWriter");
  // The link's threads come first: under load the writer falls behind and
  // its queues drop (counted), never the link's rate.
  if (!RunOnIdleTimeOnly()) {
    GetLogger()->LogWarn("capture stream: the system refused the writer a lower priority; it runs at normal priority");
  }
  m_ReceivedDirection.AttachCapture(&m_Received);
  m_SentDirection.AttachCapture(&m_Sent);
  Resume();
}

CaptureStream::~CaptureStream() {
  Detach();
  TerminateAndWait();
}

void CaptureStream::Detach() {
  m_ReceivedDirection.DetachCapture(&m_Received);
  m_SentDirection.DetachCapture(&m_Sent);
}

void CaptureStream::Execute() {
  while (!IsTerminated() && !HasEnded()) {
    if (!Pass()) SleepUnlessTerminated(kPassMs);
  }
  // A stop that comes before the first pass still writes what was recorded
  // up to it, once the sink is ready: what a start accepted is not lost.
  if (!HasEnded() && !m_Open) Pass();
  if (!HasEnded()) Finish();
}

bool CaptureStream::Pass() {
  if (!m_Open) {
    std::string error;
    if (!m_Sink->Ready(error)) {
      if (!error.empty()) {
        End(error);
        return false;
      }
      if (!m_WaitLogged) {
        GetLogger()->LogInfo("capture stream: waiting for a reader on %s", m_Sink->Name().c_str());
        m_WaitLogged = true;
      }
      // Nothing recorded before a reader comes is part of its stream.
      CaptureQueue::Entry entry;
      while (m_Received.Front(entry)) m_Received.Pop();
      while (m_Sent.Front(entry)) m_Sent.Pop();
      return false;
    }
    m_StartUs = platform::SystemTimeMicroseconds();
    m_DropsBefore = m_Received.Dropped() + m_Sent.Dropped();
    m_StatisticsAtMs = platform::CoarseClock().NowMs();
    m_Open = true;
    GetLogger()->LogInfo("capture stream to %s begins", m_Sink->Name().c_str());
    BeginSection();
  }
  EncodeQueued(platform::SystemTimeMicroseconds() - kHoldBackUs);
  const bool filled = m_Out.size() - m_OutSent >= kOutLimit;
  const uint32_t nowMs = platform::CoarseClock().NowMs();
  if (Dropped() != m_DropsInCapture && nowMs - m_StatisticsAtMs >= kReportIntervalMs) AppendStatistics();
  const bool wrote = Flush(kPassMs);
  ReportDrops();
  return filled && wrote;
}

void CaptureStream::Finish() {
  if (!m_Open) return;
  const platform::Clock& clock = platform::CoarseClock();
  CaptureQueue::Entry entry;
  for (const uint32_t startMs = clock.NowMs(); !HasEnded() && clock.NowMs() - startMs < kFinishMs;) {
    EncodeQueued(std::numeric_limits<uint64_t>::max());
    Flush(kPassMs);
    if (m_OutSent == m_Out.size() && !m_Received.Front(entry) && !m_Sent.Front(entry)) break;
  }
  // What the reader did not take in time is lost: counted with the drops.
  for (CaptureQueue* queue : {&m_Received, &m_Sent}) {
    for (; queue->Front(entry); queue->Pop()) ++m_Abandoned;
  }
  AppendStatistics();
  // The blocks begun go out whole, and the statistics after them, unless
  // the reader stops taking anything.
  for (const uint32_t startMs = clock.NowMs(); !HasEnded() && m_OutSent < m_Out.size() &&
                                               clock.NowMs() - startMs < kFinishMs;) {
    Flush(kPassMs);
  }
  ReportDrops();
}

void CaptureStream::EncodeQueued(uint64_t untilUs) {
  CaptureQueue::Entry received;
  CaptureQueue::Entry sent;
  while (!HasEnded() && m_Out.size() - m_OutSent < kOutLimit) {
    const bool hasReceived = m_Received.Front(received);
    const bool hasSent = m_Sent.Front(sent);
    if (!hasReceived && !hasSent) break;
    // As a saved capture: by time, received first on equal times.
    const bool takeReceived = !hasSent || (hasReceived && received.timeUs <= sent.timeUs);
    const CaptureQueue::Entry& entry = takeReceived ? received : sent;
    if (!(hasReceived && hasSent) && entry.timeUs > untilUs) break;

    const CapturePacket packet{.timeUs = entry.timeUs,
                               .direction = takeReceived ? CaptureDirection::kInbound : CaptureDirection::kOutbound,
                               .serial = entry.serial,
                               .bytes = entry.bytes,
                               .length = entry.length};
    const uint64_t size = PcapngWriter::PacketSize(packet);
    if (m_SectionPackets > 0 && m_SectionBytes + size + PcapngWriter::kStatisticsSize > m_Sink->SectionLimit()) {
      if (!EndSection()) break;
    }
    m_Writer.WritePacket(packet);
    m_SectionBytes += size;
    ++m_SectionPackets;
    ++m_Packets;
    (takeReceived ? m_Received : m_Sent).Pop();
  }
}

void CaptureStream::BeginSection() {
  m_Writer.WriteHeader(kApplication);
  m_SectionBytes = PcapngWriter::HeaderSize(kApplication);
  m_SectionPackets = 0;
}

bool CaptureStream::EndSection() {
  AppendStatistics();
  while (m_OutSent < m_Out.size()) {
    if (!Flush(kPassMs) && HasEnded()) return false;
  }
  std::string error;
  if (!m_Sink->NextSection(error)) {
    End(error);
    return false;
  }
  BeginSection();
  return true;
}

void CaptureStream::AppendStatistics() {
  m_DropsInCapture = Dropped();
  m_StatisticsAtMs = platform::CoarseClock().NowMs();
  m_Writer.WriteStatistics({.startUs = m_StartUs,
                            .endUs = platform::SystemTimeMicroseconds(),
                            .received = m_Packets + m_DropsInCapture,
                            .dropped = m_DropsInCapture});
  m_SectionBytes += PcapngWriter::kStatisticsSize;
}

bool CaptureStream::Flush(uint32_t waitMs) {
  if (m_OutSent == m_Out.size() || HasEnded()) return false;
  std::string_view pending(m_Out);
  pending.remove_prefix(m_OutSent);
  const size_t before = pending.size();
  std::string error;
  const CaptureSink::Outcome outcome = m_Sink->Write(pending, waitMs, error);
  m_OutSent += before - pending.size();
  if (m_OutSent == m_Out.size()) {
    m_Out.clear();
    m_OutSent = 0;
  }
  if (outcome == CaptureSink::Outcome::ReaderGone) End("the reader closed the pipe");
  if (outcome == CaptureSink::Outcome::Failed) End(error);
  return pending.size() != before;
}

uint64_t CaptureStream::Dropped() const {
  return m_Received.Dropped() + m_Sent.Dropped() - m_DropsBefore + m_Abandoned;
}

void CaptureStream::ReportDrops() {
  const uint64_t dropped = Dropped();
  const uint32_t nowMs = platform::CoarseClock().NowMs();
  if (dropped == m_DropsLogged || nowMs - m_DropsLoggedAtMs < kReportIntervalMs) return;
  GetLogger()->LogWarn("capture stream to %s: %llu records dropped since the last report, %llu in all: the writer "
                       "falls behind",
                       m_Sink->Name().c_str(), static_cast<unsigned long long>(dropped - m_DropsLogged),
                       static_cast<unsigned long long>(dropped));
  m_DropsLogged = dropped;
  m_DropsLoggedAtMs = nowMs;
}

void CaptureStream::End(const std::string& reason) {
  GetLogger()->LogWarn("capture stream to %s ended: %s", m_Sink->Name().c_str(), reason.c_str());
  Detach();
  m_Ended.store(true, std::memory_order_release);
}

}  // namespace maplink
