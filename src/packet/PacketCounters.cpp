/*
 * Counts the packets out and the highest count reached, with atomics and no lock; a give-back
 * never takes the count below zero.
 */
#include "packet/PacketCounters.h"

#include "support/ResGuard.h"

namespace maplink {

void PacketCounters::CountTake() { RaisePeakTo(m_Count.fetch_add(1) + 1); }

bool PacketCounters::CountGiveBack(int32_t& refusedCount) {
  int32_t count = m_Count.load();
  do {
    if (count <= 0) {
      // Refused, with the count left as it is; refusedCount is what it would have become, for
      // example -1 for a give-back at 0.
      refusedCount = count - 1;
      return false;
    }
  } while (!m_Count.compare_exchange_weak(count, count - 1));
  return true;
}

void PacketCounters::RaisePeak() { RaisePeakTo(m_Count.load()); }

void PacketCounters::RaisePeakTo(int32_t count) {
  int32_t peak = m_MaxCount.load();
  // A failed compare_exchange_weak reloads peak, so the loop ends once the peak is at least count
  // and only ever raises it.
  while (count > peak && !m_MaxCount.compare_exchange_weak(peak, count)) {
  }
}

PacketCounters& ModulePacketCounters() {
  // Never destroyed, as the pool that counts with it.
  return *SingletonEx::LazyInstance<PacketCounters>::Instance();
}

}  // namespace maplink
