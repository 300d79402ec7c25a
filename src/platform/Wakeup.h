#pragma once

#include <cstdint>

#include "platform/UniqueSocket.h"

namespace maplink::platform {

// A wake-up a blocking wait can watch beside a socket (an eventfd): once
// signalled it stays signalled until cleared, so a signal that comes before
// the wait begins is not lost. Signal and Clear are safe from any thread.
class Wakeup {
 public:
  Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void Signal();
  void Clear();
  // Waits until the wake-up is signalled or the milliseconds have passed;
  // a signal it sees is cleared. True when it was signalled.
  bool WaitMs(uint32_t milliseconds);
  // The handle a wait watches for reading.
  SocketHandle Handle() const { return m_Handle.Get(); }

 private:
  const UniqueSocket m_Handle;
};

enum class WokenBy { First, Second, Nothing };

// Waits until one of two wake-ups is signalled or the milliseconds have
// passed (0 or less: no limit); neither is cleared. First when the first is
// signalled, even if both are.
WokenBy WaitForEither(const Wakeup& first, const Wakeup& second, int32_t milliseconds);

}  // namespace maplink::platform
