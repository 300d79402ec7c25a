/*
 * Checks a request to start or stop one recorder's capture stream, logs a warning and answers -1
 * at the first refusal, and otherwise leaves the work to the recorder with the size and count it
 * checked.
 */
#include "recorder/CaptureStreamControl.h"

#include <string>

#include "support/LogBinding.h"

namespace maplink {

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

}  // namespace

int32_t StartRecorderCaptureStream(PackRecorderManager& manager, int32_t index, const char* path,
                                   int32_t fileMegabytes, int32_t fileCount) {
  PackRecorder* recorder = manager.FindRecorder(index);
  if (recorder == nullptr) {
    GetLogger()->LogWarn("StartCaptureStream: no recorder with index %d, nothing started", index);
    return -1;
  }
  if (path == nullptr || *path == '\0') {
    GetLogger()->LogWarn("StartCaptureStream: no path given, nothing started");
    return -1;
  }
  // Both values are refused here, so the casts below never turn a negative number into a huge
  // unsigned one.
  if (fileMegabytes <= 0 || fileCount <= 0) {
    GetLogger()->LogWarn("StartCaptureStream: file size %d MiB and file count %d must be above 0, nothing started",
                         fileMegabytes, fileCount);
    return -1;
  }
  std::string error;
  // Widened before the multiply: 4096 MiB × 1048576 is 4294967296, past what int32_t holds.
  if (!recorder->StartCaptureStream(path, static_cast<uint64_t>(fileMegabytes) * kMegabyte,
                                    static_cast<uint32_t>(fileCount), error)) {
    GetLogger()->LogWarn("StartCaptureStream: %s, nothing started", error.c_str());
    return -1;
  }
  return 0;
}

int32_t StopRecorderCaptureStream(PackRecorderManager& manager, int32_t index) {
  PackRecorder* recorder = manager.FindRecorder(index);
  if (recorder == nullptr) {
    GetLogger()->LogWarn("StopCaptureStream: no recorder with index %d", index);
    return -1;
  }
  std::string error;
  if (!recorder->StopCaptureStream(error)) {
    GetLogger()->LogWarn("StopCaptureStream: %s", error.c_str());
    return -1;
  }
  return 0;
}

}  // namespace maplink
