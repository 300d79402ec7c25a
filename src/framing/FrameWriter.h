#pragma once

#include <cstdint>

#include "framing/FrameFormat.h"

namespace maplink::frame {

// The one place a frame's head is written: the marker, then the length
// field holding totalPackLen (payload and CRC lengths), 4 bytes long with
// "longLength", else 2 (totalPackLen must then fit 16 bits). Returns the
// bytes written: kLongPackHeadLen or kShortPackHeadLen.
int32_t WriteHead(void* out, uint32_t totalPackLen, bool longLength);

// The frames the link itself sends: a 4-byte length field and no CRC,
// whatever the settings of a packet's own dispatcher.
inline constexpr int32_t kLinkHeadLen = kLongPackHeadLen;

}  // namespace maplink::frame
