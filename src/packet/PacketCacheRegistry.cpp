#include "packet/PacketCacheRegistry.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <utility>

#include "platform/ThreadExitKey.h"

namespace maplink {

// One thread's cache of one registry. Shared by the registry and by the list
// of the thread that owns it, so either may go first.
class PacketCacheRegistry::Slot {
 public:
  explicit Slot(PacketCacheRegistry& registry) : m_RegistryId(registry.m_Id), m_Registry(&registry) {}

  uint64_t RegistryId() const { return m_RegistryId; }
  PacketCache& Cache() { return m_Cache; }
  bool IsForgotten() const { return m_Forgotten.load(std::memory_order_acquire); }

  // On the owning thread as it ends: the packets go back to the shared list
  // and the slot leaves the registry, unless the registry has gone. The lock
  // keeps the registry alive meanwhile: its destructor waits for it in Forsake.
  void GiveBackAndLeave() {
    platform::MutexLock lock(m_Lock);
    if (m_Registry == nullptr) return;
    m_Cache.Spill(PacketCache::kCapacity, m_Registry->m_GiveBack);
    m_Registry->Forget(this);
    m_Registry = nullptr;
  }

  // By the registry's destructor. The cache is left as it is: its owner
  // alone touches it, and only to drop it.
  void Forsake() {
    platform::MutexLock lock(m_Lock);
    m_Registry = nullptr;
    m_Forgotten.store(true, std::memory_order_release);
  }

 private:
  PacketCache m_Cache;
  const uint64_t m_RegistryId;
  platform::Mutex m_Lock;
  PacketCacheRegistry* m_Registry GUARDED_BY(m_Lock);
  std::atomic<bool> m_Forgotten{false};
};

namespace {

// The caches of one thread, one per registry it has used.
class ThreadSlots {
 public:
  ThreadSlots() = default;
  ThreadSlots(const ThreadSlots&) = delete;
  ThreadSlots& operator=(const ThreadSlots&) = delete;
  ~ThreadSlots() {
    for (const auto& slot : m_Slots) slot->GiveBackAndLeave();
  }

  PacketCacheRegistry::Slot* Find(uint64_t registryId) const {
    for (const auto& slot : m_Slots) {
      if (slot->RegistryId() == registryId) return slot.get();
    }
    return nullptr;
  }
  void Add(std::shared_ptr<PacketCacheRegistry::Slot> slot) {
    std::erase_if(m_Slots, [](const auto& held) { return held->IsForgotten(); });
    m_Slots.push_back(std::move(slot));
  }

 private:
  std::vector<std::shared_ptr<PacketCacheRegistry::Slot>> m_Slots;
};

// The cache the calling thread used last, so that the common call finds it
// without a look-up. Valid while the thread's ThreadSlots holds it: a slot
// leaves that list only when the thread ends (cleared then) or when its
// registry has gone (whose id never comes again).
struct LastUsed {
  uint64_t registryId = 0;
  PacketCache* cache = nullptr;
};
thread_local LastUsed t_LastUsed;

// The key held the thread's slots since its first cache: they end with it.
void EndThread(void* slots) {
  t_LastUsed = {};
  const std::unique_ptr<ThreadSlots> ended(static_cast<ThreadSlots*>(slots));
}

// Deleted when the module is unloaded or the process exits, after which
// threads that end call into nothing here.
platform::ThreadExitKey& ThreadSlotsKey() {
  static platform::ThreadExitKey key(&EndThread);
  return key;
}

ThreadSlots* CallingThreadSlots() { return static_cast<ThreadSlots*>(ThreadSlotsKey().Get()); }

uint64_t NextRegistryId() {
  static std::atomic<uint64_t> lastId{0};
  return lastId.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

PacketCacheRegistry::PacketCacheRegistry(GiveBack giveBack) : m_Id(NextRegistryId()), m_GiveBack(std::move(giveBack)) {}

PacketCacheRegistry::~PacketCacheRegistry() {
  std::vector<std::shared_ptr<Slot>> slots;
  {
    platform::MutexLock lock(m_Lock);
    slots.swap(m_Slots);
  }
  // Without m_Lock: a thread ending now holds its slot's lock while it
  // takes m_Lock in Forget.
  for (const auto& slot : slots) slot->Forsake();
}

PacketCache* PacketCacheRegistry::Existing() const {
  if (t_LastUsed.registryId == m_Id) return t_LastUsed.cache;
  ThreadSlots* slots = CallingThreadSlots();
  Slot* slot = slots == nullptr ? nullptr : slots->Find(m_Id);
  if (slot == nullptr) return nullptr;
  t_LastUsed = {m_Id, &slot->Cache()};
  return t_LastUsed.cache;
}

PacketCache* PacketCacheRegistry::Mine() {
  if (PacketCache* cache = Existing()) return cache;
  try {
    ThreadSlots* slots = CallingThreadSlots();
    if (slots == nullptr) {
      auto made = std::make_unique<ThreadSlots>();
      if (!ThreadSlotsKey().Set(made.get())) return nullptr;
      slots = made.release();
    }
    auto slot = std::make_shared<Slot>(*this);
    {
      platform::MutexLock lock(m_Lock);
      m_Slots.push_back(slot);
    }
    try {
      slots->Add(slot);
    } catch (const std::bad_alloc&) {
      Forget(slot.get());
      return nullptr;
    }
    t_LastUsed = {m_Id, &slot->Cache()};
    return t_LastUsed.cache;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void PacketCacheRegistry::GiveBackMine() {
  if (PacketCache* cache = Existing()) cache->Spill(PacketCache::kCapacity, m_GiveBack);
}

int32_t PacketCacheRegistry::CachedCount() {
  platform::MutexLock lock(m_Lock);
  int32_t cached = 0;
  for (const auto& slot : m_Slots) cached += slot->Cache().Size();
  return cached;
}

void PacketCacheRegistry::Forget(const Slot* slot) {
  platform::MutexLock lock(m_Lock);
  std::erase_if(m_Slots, [slot](const auto& held) { return held.get() == slot; });
}

}  // namespace maplink
