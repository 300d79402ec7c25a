#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "maplink/MMORPGPacket.h"
#include "packet/AAutoQueue.h"
#include "packet/PacketCacheRegistry.h"
#include "packet/PacketCounters.h"

namespace MMORPG {

// Lends pooled packets and takes them back. Any thread may call Alloc and
// Free. Each thread keeps a few free packets in a cache of its own in front
// of the shared free list, so most takes and give-backs take no lock; the
// cache exchanges packets with the shared list in blocks. A give-back is
// decided by one atomic step on the packet's m_InUse, so a packet given back
// by two threads at once is accepted once and never queued twice. Packets in
// a cache are free: not counted as out, counted in EmptyCount.
class MMORPGPacketPool {
 public:
  using PacketFactory = maplink::AAutoQueue<MMORPGPacket>::ElementFactory;

  static constexpr int32_t kInitSize = 5000;
  static constexpr int32_t kGrowStep = 500;

  // Creates kInitSize packets with factory and counts in counters, which must
  // outlive the pool.
  explicit MMORPGPacketPool(
      maplink::PacketCounters& counters = maplink::ModulePacketCounters(),
      PacketFactory factory = [] { return std::make_unique<MMORPGPacket>(); });
  // Forgets every thread's cache, then destroys every packet. Only once no
  // other thread takes or gives back through the pool.
  ~MMORPGPacketPool() = default;
  MMORPGPacketPool(const MMORPGPacketPool&) = delete;
  MMORPGPacketPool& operator=(const MMORPGPacketPool&) = delete;

  // A packet marked in use, or null when memory runs out.
  MMORPGPacket* Alloc();
  // Resets a lent packet and queues it again; misuse is logged and changes nothing.
  void Free(MMORPGPacket* packet);

  // Alloc of count packets, appended to out: from the calling thread's cache,
  // the rest under one hold of the pool's lock; fewer only when memory runs
  // out. For a thread that takes many at once.
  void AllocMany(size_t count, std::vector<MMORPGPacket*>& out);
  // Free of each packet in order, taking the pool's lock once per cache-full.
  void FreeMany(const std::vector<MMORPGPacket*>& packets);

  // Gives the calling thread's cache back to the shared list, then destroys
  // free packets there beyond keepCount owned (never fewer than the start
  // size, never a lent one, none in another thread's cache); the counts stay
  // exact. Returns how many.
  int32_t Shrink(int32_t keepCount = kInitSize);

  // Packets owned (free or lent) and packets free (on the shared list or in
  // a thread's cache).
  int32_t Count() { return m_PacketPool.Count(); }
  int32_t EmptyCount() { return m_PacketPool.EmptyCount() + m_Caches.CachedCount(); }

 private:
  // A free packet from cache, refilled from the shared list when empty.
  MMORPGPacket* TakeFrom(maplink::PacketCache& cache);
  // Puts an accepted packet into cache, handing over its oldest first when full.
  void KeepIn(maplink::PacketCache& cache, MMORPGPacket* packet, size_t spillWhenFull);
  // Marks a packet taken and counts it; logs a null or one already in use.
  void OnTake(MMORPGPacket* packet);
  // Whether a give-back is accepted: the packet goes from in use to free in
  // one atomic step, and is counted and reset when it is.
  bool AcceptGiveBack(MMORPGPacket* packet);
  // The checks a give-back passes before its in-use mark is looked at.
  static bool MayGiveBack(MMORPGPacket* packet);

  maplink::PacketCounters& m_Counters;
  maplink::AAutoQueue<MMORPGPacket> m_PacketPool;
  // Destroyed before m_PacketPool, whose packets the caches hold.
  maplink::PacketCacheRegistry m_Caches;
};

// The module's pool, created on the first call and never destroyed.
MMORPGPacketPool* GetPacketPool();
// The module's pool, or null when nothing has used it yet.
MMORPGPacketPool* ExistingPacketPool();
// Packets of the module's pool now out, and the most that were out at once.
int32_t GetCount();
int32_t GetMaxCount();
// Free of each packet into the module's pool, under one hold of its lock.
void FreeMany(const std::vector<MMORPGPacket*>& packets);

}  // namespace MMORPG
