#include <maplink/PackCapture.h>

#include "recorder/PackCapture.h"

extern "C" MAPLINK_EXPORT int32_t PackRecorder_SaveCapture(int32_t index, const char* path) {
  return maplink::SaveRecorderCapture(maplink::GetPackRecorderManager(), index, path);
}
