#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "packet/PacketCache.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace maplink {

// Every thread's PacketCache in front of one pool. A thread gets its cache on
// its first take or give-back; when the thread ends, the packets in it go
// back to the pool's shared list. The pool may go first: its destructor
// forgets every cache (the packets in them are the pool's and go with it),
// and a thread that ends later gives nothing back.
//
// Threads end through a module-wide thread-exit key that is deleted when the
// module is unloaded or the process exits: a thread that ends after that
// leaves its caches alone (the pools are never destroyed then, so their
// packets merely stay free and unused) and runs no code of the module.
//
// Threads: Mine and GiveBackMine on any thread, for its own cache;
// CachedCount on any thread; the destructor by the pool's owner, while no
// other thread takes or gives back through the pool.
class PacketCacheRegistry {
 public:
  // Gives free packets back to the pool's shared list, in the order given.
  using GiveBack = std::function<void(std::span<MMORPG::MMORPGPacket* const>)>;

  explicit PacketCacheRegistry(GiveBack giveBack);
  ~PacketCacheRegistry();
  PacketCacheRegistry(const PacketCacheRegistry&) = delete;
  PacketCacheRegistry& operator=(const PacketCacheRegistry&) = delete;

  // The calling thread's cache, made on its first call; null when none can
  // be had (memory exhausted, or the module is going away): then the caller
  // uses the shared list.
  PacketCache* Mine();
  // Gives every packet in the calling thread's cache back to the shared list.
  void GiveBackMine();
  // Packets in every thread's cache now.
  int32_t CachedCount();

  class Slot;

 private:
  friend class Slot;
  PacketCache* Existing() const;
  void Forget(const Slot* slot);

  const uint64_t m_Id;
  const GiveBack m_GiveBack;
  platform::Mutex m_Lock;
  std::vector<std::shared_ptr<Slot>> m_Slots GUARDED_BY(m_Lock);
};

}  // namespace maplink
