#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recorder/OneWayPackRec.h"
#include "recorder/PackRecorder.h"
#include "recorder/PackRecorderManager.h"
#include "recorder/PcapngWriter.h"

namespace maplink {

// One record of a capture and the way its packet went.
struct CaptureRecord {
  OneWayPackRec::PackPtr record;
  CaptureDirection direction = CaptureDirection::kInbound;
};

// The records of one direction, in the order given (for the recorder
// window: the rows it shows).
std::vector<CaptureRecord> DirectionRecords(std::vector<OneWayPackRec::PackPtr> records,
                                            CaptureDirection direction);

// Two directions' records merged by record time: each keeps its own
// (serial) order even where its times step back (the system clock was set
// back), and on equal times received records come first.
std::vector<CaptureRecord> MergeByTime(std::vector<OneWayPackRec::PackPtr> received,
                                       std::vector<OneWayPackRec::PackPtr> sent);

// Both directions of a recorder, each taken at one instant, merged by time.
std::vector<CaptureRecord> MergedRecords(PackRecorder& recorder);

// Writes the records, in the order given, as a pcapng capture at "path":
// into a temporary file beside it, renamed over it once whole, so a failed
// export leaves no partial file and an existing file as it was. Answers the
// number of records written, or -1 with a LogWarn for a null or empty path
// or a file that cannot be written; "reason", when given, then receives the
// warning's text. Any thread.
int32_t SaveCaptureFile(const char* path, const std::vector<CaptureRecord>& records,
                        std::string* reason = nullptr);

// Both directions of the first recorder with this index number, merged
// (MergedRecords), saved with SaveCaptureFile; -1 with a LogWarn when no
// recorder has the index. Any thread, also while the link records and
// while another thread clears the recorder: the export writes the records
// stored when it began.
int32_t SaveRecorderCapture(PackRecorderManager& manager, int32_t index, const char* path);

}  // namespace maplink
