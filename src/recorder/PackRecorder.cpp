/*
 * Starts and stops one recorder's capture stream under m_StreamLock, so a start and a stop never
 * interleave.
 */
#include "recorder/PackRecorder.h"

namespace maplink {

bool PackRecorder::StartCaptureStream(const std::string& path, uint64_t fileBytes, uint32_t fileCount,
                                      std::string& error) {
  platform::MutexLock lock(m_StreamLock);
  // Only a stream that still runs blocks a start; one that ended on its own is replaced.
  if (m_Stream && !m_Stream->HasEnded()) {
    error = "a capture stream of this recorder runs already";
    return false;
  }
  // The old stream is destroyed before the new sink opens, so the two never hold the path at once.
  m_Stream.reset();
  std::unique_ptr<CaptureSink> sink = CaptureSink::Open(path, fileBytes, fileCount, error);
  if (!sink) return false;
  m_Stream = std::make_unique<CaptureStream>(m_Recv, m_Send, std::move(sink));
  return true;
}

bool PackRecorder::StopCaptureStream(std::string& error) {
  platform::MutexLock lock(m_StreamLock);
  if (!m_Stream) {
    error = "no capture stream of this recorder runs";
    return false;
  }
  // This also succeeds for a stream that already ended on its own.
  m_Stream.reset();
  return true;
}

}  // namespace maplink
