#pragma once

#include <cstdint>
#include <string>

#include "platform/NameResolver.h"
#include "platform/Wakeup.h"

namespace maplink::platform {

// A host name's look-up that the caller can stop waiting for: the resolver
// runs on a thread of its own, and the caller waits for its answer, a time
// limit, or a stop wake-up, whichever comes first. A look-up left behind
// finishes on its own thread and its answer is dropped; the module waits
// for such threads before it is unloaded, so none of them runs code that
// is gone.
class NameLookUp {
 public:
  enum class Outcome {
    Resolved,   // address holds the first IPv4 address
    Failed,     // the resolver's reason is in the thread's last-error value
    TimedOut,   // no answer within the limit
    Stopped,    // the stop wake-up was signalled
  };

  // Runs resolver.Resolve(host) and waits at most timeoutMilliseconds (0 or
  // less: no limit) for it. The resolver must outlive every look-up it
  // runs, also one the caller stopped waiting for.
  static Outcome Run(NameResolver& resolver, const std::string& host, int32_t timeoutMilliseconds,
                     const Wakeup& stop, uint32_t& address);
};

}  // namespace maplink::platform
