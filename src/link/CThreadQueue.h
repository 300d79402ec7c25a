#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "link/AQueue.h"
#include "platform/CriticalSection.h"
#include "platform/ThreadAnnotations.h"
#include "support/LogBinding.h"
#include "support/TLockObj.h"

// A queue of pointers to pooled packets, shared by any number of threads. T
// is a packet class with Copy(const T*) and a static Free(T*) that gives a
// packet back to its pool.
//
// The queue has two sides, each with its lock. Producers (Push, PushAll)
// append under m_Lock. Consumers (PacketPop, PacketPopMany, Pop, Front,
// Clear) work under m_TakeLock on m_Taken, the older entries, and when it
// runs dry take everything queued at once: a swap under m_Lock. So a
// consumer holds up the producers once per refill instead of once per
// packet, and the order stays first in, first out. Every operation but
// Count and Release holds a lock for its whole run. Count reads a count
// kept beside the queue (both sides), without a lock: a hint for pollers,
// which must tolerate a stale value. The pointer Front returns may be
// removed and given back by another thread as soon as Front returns.
//
// Ownership: a pushed packet belongs to the queue. PacketPop copies the front
// packet out and gives it back to the pool at once; Clear and the destructor
// give back every packet left; a packet taken with Pop belongs to the caller,
// who gives it back.
template <typename T>
class CThreadQueue {
 public:
  CThreadQueue() = default;
  CThreadQueue(const CThreadQueue&) = delete;
  CThreadQueue& operator=(const CThreadQueue&) = delete;

  virtual ~CThreadQueue() { Clear(); }

  // Removes the front entry, copies it into *packet and gives it back to the
  // pool. False when the queue is empty (packet untouched), when the entry
  // removed is null (logged), and when packet is null (logged, nothing removed).
  virtual bool PacketPop(T* packet) {
    if (packet == nullptr) {
      maplink::GetLogger()->LogWarn("CThreadQueue<T>::PacketPop(T * Packet)  Packet == NULL");
      return false;
    }
    if (IsSeenEmpty()) return false;
    maplink::TLockObj lock(m_TakeLock);
    if (!HasTaken()) return false;
    T* front = PopTaken();
    if (front == nullptr) {
      maplink::GetLogger()->LogWarn("CThreadQueue<T>::PacketPop(T * Packet)  m_Queue->Pop()== NULL");
      return false;
    }
    packet->Copy(front);
    Release(front);
    return true;
  }

  // PacketPop into packets[0], packets[1], … while entries last, taking
  // them off the queue under one hold of the consumers' lock; the copies
  // and the give back to the pool happen after it, since no other thread
  // can reach a removed entry. A null entry is consumed and logged as PacketPop does.
  // Returns how many packets were filled. T's pool offers
  // FreeMany(std::vector<T*>), found next to T.
  size_t PacketPopMany(T* const* packets, size_t count) {
    if (IsSeenEmpty()) return 0;
    std::vector<T*> popped;
    popped.reserve(count);
    size_t nullEntries = 0;
    {
      maplink::TLockObj lock(m_TakeLock);
      while (popped.size() < count && HasTaken()) {
        T* front = PopTaken();
        if (front != nullptr) {
          popped.push_back(front);
        } else {
          ++nullEntries;
        }
      }
    }
    for (; nullEntries > 0; --nullEntries) {
      maplink::GetLogger()->LogWarn("CThreadQueue<T>::PacketPop(T * Packet)  m_Queue->Pop()== NULL");
    }
    for (size_t i = 0; i < popped.size(); ++i) packets[i]->Copy(popped[i]);
    FreeMany(popped);
    return popped.size();
  }

  // Appends packet, null included; always true.
  virtual bool Push(T* packet) {
    maplink::TLockObj lock(m_Lock);
    m_Queue.Push(packet);
    m_EntryCount.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

  // Appends every packet of the list in its order, under one hold of the
  // lock: a producer with many packets at once holds up the consumers once.
  bool PushAll(const std::vector<T*>& packets) {
    maplink::TLockObj lock(m_Lock);
    for (T* packet : packets) m_Queue.Push(packet);
    m_EntryCount.fetch_add(static_cast<int32_t>(packets.size()), std::memory_order_relaxed);
    return true;
  }

  // Removes and returns the front entry, or null when empty. The caller owns
  // the packet and gives it back to the pool.
  virtual T* Pop() {
    if (IsSeenEmpty()) return nullptr;
    maplink::TLockObj lock(m_TakeLock);
    return HasTaken() ? PopTaken() : nullptr;
  }

  // The front entry, left in the queue, or null when empty.
  virtual T* Front() {
    maplink::TLockObj lock(m_TakeLock);
    return HasTaken() ? m_Taken.Front() : nullptr;
  }

  // Gives packet back to the pool; takes no queue lock.
  virtual void Release(T* packet) { T::Free(packet); }

  // The number of entries, read without the lock (see above).
  virtual int32_t Count() { return m_EntryCount.load(std::memory_order_relaxed); }

  // Whether the queue is empty, read under the lock: unlike Count, what a
  // consumer about to wait for a push can rely on.
  bool IsEmpty() {
    maplink::TLockObj lock(m_TakeLock);
    return !HasTaken();
  }

  // Gives every queued packet back to the pool; a null entry is logged and skipped.
  void Clear() {
    Clear([](const T*) {});
  }
  // Clear that shows each packet to beforeRelease before it goes back.
  template <typename BeforeRelease>
  void Clear(BeforeRelease beforeRelease) {
    maplink::TLockObj lock(m_TakeLock);
    while (HasTaken()) {
      T* front = PopTaken();
      if (front != nullptr) {
        beforeRelease(static_cast<const T*>(front));
        Release(front);
      } else {
        maplink::GetLogger()->LogWarn("CThreadQueue<T>::Clear()  m_Queue->Pop()== NULL");
      }
    }
  }

 private:
  // An empty queue answers a pop without the lock: a poller that finds
  // nothing never holds up the threads that push. A push this thread cannot
  // see yet is one it could not have known about when it asked.
  bool IsSeenEmpty() const { return m_EntryCount.load(std::memory_order_relaxed) == 0; }

  // Whether a consumer has an entry to take; refills m_Taken with
  // everything queued when it has run dry. The refill reads m_Queue under
  // m_Lock, so a consumer that finds nothing has seen every push that
  // left m_Lock before it.
  bool HasTaken() REQUIRES(m_TakeLock) {
    if (!m_Taken.IsEmpty()) return true;
    maplink::TLockObj lock(m_Lock);
    m_Taken.Swap(m_Queue);
    return !m_Taken.IsEmpty();
  }

  // Removes the front entry; m_Taken is not empty.
  T* PopTaken() REQUIRES(m_TakeLock) {
    m_EntryCount.fetch_sub(1, std::memory_order_relaxed);
    return m_Taken.Pop();
  }

  // Lock order: m_TakeLock, then m_Lock (a refill). m_TakeLock may be
  // held while the pool's lock is taken (PacketPop and Clear give packets
  // back under it), never the reverse; no operation holds the locks of two
  // queues.
  maplink::platform::CriticalSection m_TakeLock;
  // The older entries, for consumers only: always in front of m_Queue's.
  maplink::AQueue<T> m_Taken GUARDED_BY(m_TakeLock);
  maplink::platform::CriticalSection m_Lock;
  maplink::AQueue<T> m_Queue GUARDED_BY(m_Lock);
  // Entries on both sides, counted by Push and PushAll under m_Lock and by
  // consumers under m_TakeLock, so Count can read it without a lock.
  // Relaxed: a reader that acts on it takes the locks first.
  std::atomic<int32_t> m_EntryCount{0};
};
