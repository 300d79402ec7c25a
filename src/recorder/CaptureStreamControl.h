#pragma once

#include <cstdint>

#include "recorder/PackRecorderManager.h"

namespace maplink {

// Starts a capture stream of the first recorder with this index number
// (PackRecorder::StartCaptureStream, file sizes in MiB). 0, or -1 with a
// LogWarn for no such recorder, a null or empty path, a size or count not
// above 0, a stream that runs already, or a path that cannot be written
// to; nothing is made on disk then. Any thread.
int32_t StartRecorderCaptureStream(PackRecorderManager& manager, int32_t index, const char* path,
                                   int32_t fileMegabytes, int32_t fileCount);
// Stops it; 0, or -1 with a LogWarn when no such recorder or no stream.
int32_t StopRecorderCaptureStream(PackRecorderManager& manager, int32_t index);

}  // namespace maplink
