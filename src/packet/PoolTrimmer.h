#pragma once

#include <cstdint>

#include "packet/MMORPGPacketPool.h"

namespace maplink {

// Gives back to the system the packets the module's pool grew beyond its
// start size once they stay idle: at the end of every window of a few
// seconds in which at most half the pool was out, the pool shrinks to what
// was out at most plus one grow step, and when the trimmer is destroyed
// (its owner is going away) the pool shrinks as far as packets are free.
// Only free packets are destroyed; the pool's counts stay exact.
//
// Threads: Tick from one thread (the owner's idle path); the destructor by
// the owner once that thread has ended.
class PoolTrimmer {
 public:
  static constexpr uint32_t kWindowMs = 3000;

  PoolTrimmer() = default;
  ~PoolTrimmer();
  PoolTrimmer(const PoolTrimmer&) = delete;
  PoolTrimmer& operator=(const PoolTrimmer&) = delete;

  // Samples the packets out now; ends the window when it has run its time.
  void Tick(uint32_t nowMs);
  // Milliseconds from nowMs until a Tick would end the window (at least 1):
  // how long its owner may go without a Tick.
  uint32_t MsUntilDue(uint32_t nowMs) const;

 private:
  bool m_Started = false;
  uint32_t m_WindowStart = 0;
  int32_t m_WindowPeak = 0;
};

}  // namespace maplink
