#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Thread.h"
#include "recorder/CaptureQueue.h"
#include "recorder/CaptureSink.h"
#include "recorder/OneWayPackRec.h"
#include "recorder/PcapngWriter.h"

namespace maplink {

// Streams what a recorder's two directions record, merged in time order, as
// pcapng to a sink (a ring of files or a FIFO), from a writer thread of its
// own. The recording threads only copy each packet into a bounded queue
// (one per direction) and never wait for the writer: a packet that finds
// its queue full is dropped and counted, the count goes into the capture as
// interface statistics (isb_ifdrop) and into the log at most once a second.
// Nothing is kept beyond the queues and one buffer of encoded blocks.
//
// Each section (each file of a ring) is a whole capture: header, packets,
// and statistics at its end; bytes are handed to the system every few
// milliseconds, so a file cut off by the end of the process reads up to its
// last whole block. A FIFO's stream begins when a reader opens it (packets
// recorded before are not written) and ends, with one warning, when the
// reader goes away; a failed write ends a ring the same way.
//
// Threads: made and destroyed by one controlling thread; HasEnded from any.
class CaptureStream final : private platform::Thread {
 public:
  // Bytes of each direction's queue.
  static constexpr size_t kQueueBytes = 4 * 1024 * 1024;

  // Attaches a queue to each direction and starts the writer. "received"
  // and "sent" must outlive the stream.
  CaptureStream(OneWayPackRec& received, OneWayPackRec& sent, std::unique_ptr<CaptureSink> sink);
  // Detaches the queues, writes what they hold (to a FIFO for as long as
  // its reader takes it, a second or two at most), closes the capture with its
  // statistics and ends the writer.
  ~CaptureStream() override;
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  // True once the stream ended on its own: its reader went away, or a
  // write failed.
  bool HasEnded() const { return m_Ended.load(std::memory_order_acquire); }

 private:
  void Execute() override;
  // One round of the writer: moves queued packets into the capture and
  // writes it out. True when the next round should follow at once: the
  // queues held more than one round's buffer and the sink took bytes.
  // Otherwise the writer rests, so packets are written in large blocks
  // rather than a few at a time.
  bool Pass();
  // Writes what is still queued, then the statistics; gives a FIFO's
  // reader a second for the packets and another for the blocks begun.
  void Finish();
  // Encodes queued packets recorded up to "untilUs" into m_Out, oldest
  // first, as long as m_Out has room.
  void EncodeQueued(uint64_t untilUs);
  void BeginSection();
  bool EndSection();
  void AppendStatistics();
  // Hands m_Out to the sink, waiting up to waitMs for a FIFO. True when
  // bytes went out; false also once the stream has ended.
  bool Flush(uint32_t waitMs);
  void ReportDrops();
  void End(const std::string& reason);
  uint64_t Dropped() const;
  void Detach();

  OneWayPackRec& m_ReceivedDirection;
  OneWayPackRec& m_SentDirection;
  CaptureQueue m_Received{kQueueBytes};
  CaptureQueue m_Sent{kQueueBytes};
  const std::unique_ptr<CaptureSink> m_Sink;
  std::atomic<bool> m_Ended{false};

  // The writer thread's own.
  std::string m_Out;      // encoded blocks not yet written
  size_t m_OutSent = 0;   // of which the first bytes are written
  PcapngWriter m_Writer{m_Out};
  bool m_Open = false;    // the first section has begun
  bool m_WaitLogged = false;
  uint64_t m_SectionBytes = 0;
  uint64_t m_SectionPackets = 0;
  uint64_t m_StartUs = 0;
  uint64_t m_Packets = 0;  // packets written since the stream began
  uint64_t m_DropsBefore = 0;  // drops before the stream began
  uint64_t m_Abandoned = 0;    // packets still queued when a stopping stream gave up
  uint64_t m_DropsInCapture = 0;  // the drops the last statistics gave
  uint32_t m_StatisticsAtMs = 0;
  uint64_t m_DropsLogged = 0;
  uint32_t m_DropsLoggedAtMs = 0;
};

}  // namespace maplink
