#pragma once

#include <cstddef>
#include <vector>

#include "maplink/MMORPGPacket.h"

namespace MMORPG {

class MMORPGPacketPool;

// Pooled packets taken ahead by a thread that makes many at a time (the
// receive thread cuts a block into packets), so the pool's lock is taken
// about once a block instead of once a packet. A packet waiting in the
// reserve is not lent: it is not in use and the pool's counts leave it out
// until Take hands it out. One thread at a time.
class PacketReserve {
 public:
  static constexpr size_t kMaxRefill = 256;

  // Takes from pool, which must outlive the reserve (the module's pool when null).
  explicit PacketReserve(MMORPGPacketPool* pool = nullptr);
  ~PacketReserve();
  PacketReserve(const PacketReserve&) = delete;
  PacketReserve& operator=(const PacketReserve&) = delete;

  // A lent packet (in use, counted), refilling the reserve when it is empty;
  // null when memory runs out.
  MMORPGPacket* Take();
  // Gives back what is left. The next refill takes about as many packets as
  // were taken since the last one (1 to kMaxRefill).
  void GiveBackRest();

  // Packets waiting in the reserve.
  size_t Size() const { return m_Idle.size(); }

 private:
  MMORPGPacketPool& Pool();

  MMORPGPacketPool* m_Pool;
  std::vector<MMORPGPacket*> m_Idle;
  size_t m_RefillSize = 1;
  size_t m_TakenSinceGiveBack = 0;
};

}  // namespace MMORPG
