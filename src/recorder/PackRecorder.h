#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Mutex.h"
#include "recorder/CaptureStream.h"
#include "recorder/OneWayPackRec.h"

namespace maplink {

// The two directions of one recorded link, known by an index number that
// need not be unique, and the capture stream that may run from them.
//
// Threads: the directions as OneWayPackRec says; the stream's start and stop
// from any thread, one at a time (m_StreamLock).
class PackRecorder {
 public:
  explicit PackRecorder(int32_t index) : m_Index(index) {}
  PackRecorder(const PackRecorder&) = delete;
  PackRecorder& operator=(const PackRecorder&) = delete;

  OneWayPackRec& GetRecvRecorder() { return m_Recv; }
  OneWayPackRec& GetSendRecorder() { return m_Send; }
  int32_t GetIndex() const { return m_Index; }

  // Starts streaming both directions to "path" (a FIFO, or a ring of
  // files of at most fileBytes, fileCount of them; see CaptureSink). False,
  // with the reason, when a stream runs already or the path cannot be
  // written to; nothing is made then. A stream that ended on its own is
  // replaced.
  bool StartCaptureStream(const std::string& path, uint64_t fileBytes, uint32_t fileCount, std::string& error);
  // Ends the stream (see ~CaptureStream). False, with the reason, when none
  // was started.
  bool StopCaptureStream(std::string& error);

 private:
  OneWayPackRec m_Recv;
  OneWayPackRec m_Send;
  const int32_t m_Index;
  platform::Mutex m_StreamLock;
  // Declared after the directions it reads from, so it ends before them.
  std::unique_ptr<CaptureStream> m_Stream GUARDED_BY(m_StreamLock);
};

}  // namespace maplink
