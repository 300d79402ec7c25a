/*
 * Lends packets from a shared AAutoQueue, with a per-thread cache in front when the registry gives
 * the calling thread one. Caches exchange blocks with the shared list through TakeFree and
 * PutFree. Every take goes through OnTake, which marks the packet and counts it. Every give-back
 * goes through MayGiveBack, then AcceptGiveBack, which flips the in-use mark atomically, counts
 * the packet and resets it before it is queued.
 */
#include "packet/MMORPGPacketPool.h"

#include <algorithm>
#include <atomic>

#include "support/LogBinding.h"
#include "support/ResGuard.h"

namespace MMORPG {

MMORPGPacketPool::MMORPGPacketPool(maplink::PacketCounters& counters, PacketFactory factory)
    : m_Counters(counters),
      m_PacketPool(std::move(factory)),
      m_Caches([this](std::span<MMORPGPacket* const> packets) { m_PacketPool.PutFree(packets); }) {
  m_PacketPool.Init(kInitSize);
  m_PacketPool.SetGrowStep(kGrowStep);
  maplink::GetLogger()->LogInfo("Init PacketPool Size = %d", kInitSize);
}

MMORPGPacket* MMORPGPacketPool::Alloc() {
  maplink::PacketCache* cache = m_Caches.Mine();
  if (cache == nullptr) {
    // Without a cache, OnTake runs under the shared lock. With one, the popped packet is already
    // this thread's alone.
    return m_PacketPool.Alloc([this](MMORPGPacket* packet) { OnTake(packet); });
  }
  MMORPGPacket* packet = TakeFrom(*cache);
  OnTake(packet);
  return packet;
}

void MMORPGPacketPool::AllocMany(size_t count, std::vector<MMORPGPacket*>& out) {
  maplink::PacketCache* cache = m_Caches.Mine();
  size_t taken = 0;
  // For example, a count of 64 with 10 packets cached takes those 10 here and the other 54 under
  // one hold of the shared lock.
  for (; cache != nullptr && taken < count; ++taken) {
    MMORPGPacket* packet = cache->Pop();
    if (packet == nullptr) break;
    OnTake(packet);
    out.push_back(packet);
  }
  m_PacketPool.AllocMany(count - taken, out, [this](MMORPGPacket* packet) { OnTake(packet); });
}

void MMORPGPacketPool::Free(MMORPGPacket* packet) {
  if (!MayGiveBack(packet) || !AcceptGiveBack(packet)) return;
  maplink::PacketCache* cache = m_Caches.Mine();
  if (cache == nullptr) {
    m_PacketPool.PutFree(std::span<MMORPGPacket* const>(&packet, 1));
    return;
  }
  // A full cache hands over only kExchange of its oldest packets and keeps the rest for later
  // takes.
  KeepIn(*cache, packet, maplink::PacketCache::kExchange);
}

void MMORPGPacketPool::FreeMany(const std::vector<MMORPGPacket*>& packets) {
  maplink::PacketCache* cache = m_Caches.Mine();
  for (MMORPGPacket* packet : packets) {
    if (!MayGiveBack(packet) || !AcceptGiveBack(packet)) continue;
    if (cache == nullptr) {
      m_PacketPool.PutFree(std::span<MMORPGPacket* const>(&packet, 1));
    } else {
      // A long batch goes to the shared list a whole cache at a time.
      KeepIn(*cache, packet, maplink::PacketCache::kCapacity);
    }
  }
}

int32_t MMORPGPacketPool::Shrink(int32_t keepCount) {
  m_Caches.GiveBackMine();
  // The caller's cache is emptied first so its packets can be destroyed too. The floor means
  // Shrink(1000) still keeps 5000.
  return m_PacketPool.ShrinkTo(std::max(keepCount, kInitSize));
}

MMORPGPacket* MMORPGPacketPool::TakeFrom(maplink::PacketCache& cache) {
  if (MMORPGPacket* packet = cache.Pop()) return packet;
  // TakeFree may grow the shared list, so this second Pop comes back empty only when no packet can
  // be made.
  cache.Refill(maplink::PacketCache::kExchange,
               [this](std::span<MMORPGPacket*> room) { return m_PacketPool.TakeFree(room); });
  return cache.Pop();
}

void MMORPGPacketPool::KeepIn(maplink::PacketCache& cache, MMORPGPacket* packet, size_t spillWhenFull) {
  if (cache.IsFull()) {
    cache.Spill(spillWhenFull, [this](std::span<MMORPGPacket* const> oldest) { m_PacketPool.PutFree(oldest); });
  }
  cache.Push(packet);
}

void MMORPGPacketPool::OnTake(MMORPGPacket* packet) {
  // A free packet belongs to the taking thread alone: a plain read and write
  // of the mark suffice; atomic, as a stray give-back may look at it.
  const bool wasInUse = packet != nullptr && std::atomic_ref<bool>(packet->m_InUse).load(std::memory_order_relaxed);
  if (packet == nullptr || wasInUse) {
    maplink::GetLogger()->LogError("MMORPGPacketPool  m_PacketPool.Alloc == NULL");
  }
  if (packet == nullptr) return;
  std::atomic_ref<bool>(packet->m_InUse).store(true, std::memory_order_relaxed);
  m_Counters.CountTake();
}

bool MMORPGPacketPool::MayGiveBack(MMORPGPacket* packet) {
  if (packet == nullptr) {
    maplink::GetLogger()->LogError("MMORPGPacketPool::Free  MMORPGPacket * pack is NULL");
    return false;
  }
  if (!packet->CanFree()) {
    maplink::GetLogger()->LogError("MMORPGPacketPool::Free  MMORPGPacket * pack can't free");
    return false;
  }
  return true;
}

bool MMORPGPacketPool::AcceptGiveBack(MMORPGPacket* packet) {
  std::atomic_ref<bool> inUse(packet->m_InUse);
  bool expected = true;
  // Only one of two simultaneous give-backs of a packet sees true, so the packet is never queued
  // twice.
  if (!inUse.compare_exchange_strong(expected, false)) {
    maplink::GetLogger()->LogError("MMORPGPacketPool::Free  MMORPGPacket * pack is Not Used");
    return false;
  }
  int32_t refusedCount = 0;
  if (!m_Counters.CountGiveBack(refusedCount)) {
    // Not the pool's to take: the packet stays as it was, in use.
    inUse.store(true);
    maplink::GetLogger()->LogError("Error : MMORPGPacket::Free, m_Count = %d", refusedCount);
    return false;
  }
  // The reset happens before the packet reaches a cache or the shared list, so the next taker gets
  // an empty body.
  packet->Reset();
  return true;
}

MMORPGPacketPool* GetPacketPool() { return SingletonEx::LazyInstance<MMORPGPacketPool>::Instance(); }

MMORPGPacketPool* ExistingPacketPool() { return SingletonEx::LazyInstance<MMORPGPacketPool>::Existing(); }

int32_t GetCount() { return maplink::ModulePacketCounters().GetCount(); }

int32_t GetMaxCount() { return maplink::ModulePacketCounters().GetMaxCount(); }

void FreeMany(const std::vector<MMORPGPacket*>& packets) { GetPacketPool()->FreeMany(packets); }

}  // namespace MMORPG
