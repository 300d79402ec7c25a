/*
 * C-linkage entry points that pass a recorder index and a capture path on to the maplink helpers.
 * The helpers work on the module's single PackRecorderManager, and their int32 result is returned
 * unchanged.
 */
#include <maplink/PackCapture.h>

#include "recorder/CaptureStreamControl.h"
#include "recorder/PackCapture.h"

extern "C" MAPLINK_EXPORT int32_t PackRecorder_SaveCapture(int32_t index, const char* path) {
  return maplink::SaveRecorderCapture(maplink::GetPackRecorderManager(), index, path);
}

extern "C" MAPLINK_EXPORT int32_t PackRecorder_StartCaptureStream(int32_t index, const char* path,
                                                                  int32_t fileMegabytes, int32_t fileCount) {
  // fileMegabytes and fileCount are passed on as the caller gave them, still as int32 values.
  return maplink::StartRecorderCaptureStream(maplink::GetPackRecorderManager(), index, path, fileMegabytes,
                                             fileCount);
}

extern "C" MAPLINK_EXPORT int32_t PackRecorder_StopCaptureStream(int32_t index) {
  return maplink::StopRecorderCaptureStream(maplink::GetPackRecorderManager(), index);
}
