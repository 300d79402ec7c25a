#pragma once

#include <functional>

#include "link/LinkRecorder.h"
#include "packet/MMORPGPacketPool.h"
#include "platform/Clock.h"

namespace maplink {

class OneWayPackRec;

// What the worker loops use besides the socket and the queues: where they
// record, the pool their packets come from and go back to, and the clock.
// The module's own (Module) for the link; tests hand in their own.
struct LoopServices {
  // The recorder a direction records into now, or null; looked up once a
  // run, so a recorder made or removed while the link runs is seen.
  std::function<OneWayPackRec*(LinkDirection)> findRecorder;
  MMORPG::MMORPGPacketPool& pool;
  const platform::Clock& clock;

  static LoopServices Module() { return {FindLinkRecorder, *MMORPG::GetPacketPool(), platform::CoarseClock()}; }
};

}  // namespace maplink
