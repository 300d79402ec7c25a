/*
 * Turns recorded packets into pcapng captures. Each record is paired with the way it went, and a
 * recorder's two directions are snapshotted and merged by time. A list is encoded through
 * PcapngWriter into one string buffer, which is written in chunks to a StagedFile and committed
 * only after the last chunk, so every refusal returns before anything reaches the path.
 */
#include "recorder/PackCapture.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/StagedFile.h"
#include "support/LogBinding.h"
#include "support/TextFormat.h"

namespace maplink {

namespace {

// Bytes gathered before each write to the file.
constexpr size_t kFlushSize = 256 * 1024;

// The application text WriteHeader puts in the section header.
constexpr const char* kApplication = "maplink " MAPLINK_VERSION;

// A record's time, serial and bytes, with the direction taken from the entry.
CapturePacket PacketOf(const CaptureRecord& entry) {
  return {.timeUs = entry.record->m_TimeUs,
          .direction = entry.direction,
          .serial = entry.record->m_Serial,
          .bytes = entry.record->m_Data};
}

}  // namespace

std::vector<CaptureRecord> DirectionRecords(std::vector<OneWayPackRec::PackPtr> records,
                                            CaptureDirection direction) {
  std::vector<CaptureRecord> entries;
  entries.reserve(records.size());
  for (OneWayPackRec::PackPtr& record : records) {
    // Null records are skipped, so the result may be shorter than the input.
    if (record) entries.push_back({std::move(record), direction});
  }
  return entries;
}

std::vector<CaptureRecord> MergeByTime(std::vector<OneWayPackRec::PackPtr> received,
                                       std::vector<OneWayPackRec::PackPtr> sent) {
  std::vector<CaptureRecord> merged;
  merged.reserve(received.size() + sent.size());
  // A plain walk rather than std::merge: a direction's times are not sorted
  // when the system clock stepped back, and its order must hold regardless.
  size_t r = 0;
  size_t s = 0;
  while (r < received.size() || s < sent.size()) {
    // Received times 5 and 3 against sent time 4 give 4, 5, 3: once a side is used up, the other
    // is taken in its own order. The <= puts a received record first on equal times.
    const bool takeReceived =
        s == sent.size() || (r < received.size() && received[r]->m_TimeUs <= sent[s]->m_TimeUs);
    if (takeReceived) {
      merged.push_back({std::move(received[r++]), CaptureDirection::kInbound});
    } else {
      merged.push_back({std::move(sent[s++]), CaptureDirection::kOutbound});
    }
  }
  return merged;
}

std::vector<CaptureRecord> MergedRecords(PackRecorder& recorder) {
  return MergeByTime(recorder.GetRecvRecorder().SnapshotPacks(), recorder.GetSendRecorder().SnapshotPacks());
}

int32_t SaveCaptureFile(const char* path, const std::vector<CaptureRecord>& records, std::string* reason) {
  const auto refuse = [reason](const std::string& why) {
    GetLogger()->LogWarn("SaveCapture: %s", why.c_str());
    if (reason != nullptr) *reason = why;
    return -1;
  };
  if (path == nullptr || *path == '\0') return refuse("no file name given, nothing saved");
  std::string error;
  std::unique_ptr<platform::StagedFile> file = platform::StagedFile::Create(path, error);
  if (!file) return refuse(error + ", nothing saved");

  std::string buffer;
  // Room for the flush threshold plus one packet of the largest size and a margin, so the buffer
  // rarely grows before a write.
  buffer.reserve(kFlushSize + PcapngWriter::kSnapLength + 1024);
  PcapngWriter writer(buffer);
  writer.WriteHeader(kApplication);
  bool written = true;
  for (const CaptureRecord& entry : records) {
    // Refused as a whole: returning before Commit leaves the path untouched.
    if (!writer.WritePacket(PacketOf(entry))) {
      return refuse(FormatText("record %u of %zu bytes does not fit a capture block, nothing saved to %s",
                               entry.record->m_Serial, entry.record->m_Data.size(), path));
    }
    // The buffer is cleared only after a successful write. On failure the loop stops with the
    // error kept for the refusal below.
    if (buffer.size() >= kFlushSize) {
      written = file->Write(buffer, error);
      if (!written) break;
      buffer.clear();
    }
  }
  // Writes what is left, which is only the header for an empty list. An empty list is still saved
  // and answers 0.
  if (!written || !file->Write(buffer, error) || !file->Commit(error)) return refuse(error + ", nothing saved");
  return static_cast<int32_t>(records.size());
}

int32_t SaveRecorderCapture(PackRecorderManager& manager, int32_t index, const char* path) {
  PackRecorder* recorder = manager.FindRecorder(index);
  if (recorder == nullptr) {
    GetLogger()->LogWarn("SaveCapture: no recorder with index %d, nothing saved", index);
    return -1;
  }
  // No reason pointer is passed, so only the log carries a refusal's text.
  return SaveCaptureFile(path, MergedRecords(*recorder));
}

}  // namespace maplink
