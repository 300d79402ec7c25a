/*
 * Exported C entry point that copies the metrics text into the caller's buffer and returns the
 * text's full length, clamped to int32_t. It returns -1 for a negative size or a null buffer with
 * a positive size.
 */
#include <maplink/LinkMetrics.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "link/GameServerProcess.h"
#include "link/LinkMetrics.h"
#include "support/LogBinding.h"

extern "C" MAPLINK_EXPORT int32_t GetLinkMetrics(char* buffer, int32_t size) {
  if (size < 0 || (buffer == nullptr && size > 0)) {
    maplink::GetLogger()->LogWarn("GetLinkMetrics refused a buffer of %d bytes at %p", size,
                                  static_cast<void*>(buffer));
    return -1;
  }
  const std::string text = maplink::LinkMetricsText(maplink::ExistingGameServerProcess());
  if (size > 0) {
    // One byte is kept for the terminator. With size 10 and 25 bytes of text, 9 bytes and a NUL
    // are written and 25 is returned. Size 0 only measures.
    const size_t copied = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int32_t>(std::min<size_t>(text.size(), std::numeric_limits<int32_t>::max()));
}
