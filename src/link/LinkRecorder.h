#pragma once

#include <cstdint>

namespace maplink {

class OneWayPackRec;

// The recorder the link records what crosses the wire into, when the host
// has made it; looked up once a block, so a recorder made or removed while
// the link runs is seen from the next block on.
inline constexpr int32_t kLinkRecorderIndex = 3;

enum class LinkDirection { Send, Receive };

// The direction of recorder kLinkRecorderIndex, or null when it does not exist.
OneWayPackRec* FindLinkRecorder(LinkDirection direction);

}  // namespace maplink
