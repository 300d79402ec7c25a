#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace MMORPG {
class MMORPGPacket;
}

namespace maplink {

// A small stack of free packets kept by one thread in front of the pool's
// shared free list, so that most takes and give-backs touch no lock and no
// other core's memory. Last in, first out, like the shared list: the packet
// given back most recently is taken next. Exchanges with the shared list go
// in blocks: Refill puts taken packets on top, Spill hands over the oldest.
//
// Threads: every operation on the owning thread only, except Size, which any
// thread may read.
class PacketCache {
 public:
  static constexpr size_t kCapacity = 64;
  // Packets a take that finds the cache empty brings from the shared list,
  // and packets a give-back that finds it full hands over.
  static constexpr size_t kExchange = kCapacity / 2;

  PacketCache() = default;
  PacketCache(const PacketCache&) = delete;
  PacketCache& operator=(const PacketCache&) = delete;

  // The packet on top, or null when the cache is empty.
  MMORPG::MMORPGPacket* Pop() {
    const size_t size = m_Size.load(std::memory_order_relaxed);
    if (size == 0) return nullptr;
    m_Size.store(size - 1, std::memory_order_relaxed);
    return m_Packets[size - 1];
  }
  // Puts packet on top; false when the cache is full.
  bool Push(MMORPG::MMORPGPacket* packet) {
    const size_t size = m_Size.load(std::memory_order_relaxed);
    if (size == kCapacity) return false;
    m_Packets[size] = packet;
    m_Size.store(size + 1, std::memory_order_relaxed);
    return true;
  }

  // Fills up to count free places: take(room) writes packets into room, the
  // next to hand out first, and returns how many it wrote; they go on top in
  // that order. Returns how many were added.
  template <typename Take>
  size_t Refill(size_t count, Take&& take) {
    const size_t size = m_Size.load(std::memory_order_relaxed);
    const std::span<MMORPG::MMORPGPacket*> room(m_Packets.data() + size, std::min(count, kCapacity - size));
    const size_t added = take(room);
    std::reverse(room.begin(), room.begin() + static_cast<ptrdiff_t>(added));
    m_Size.store(size + added, std::memory_order_relaxed);
    return added;
  }
  // Hands the oldest count packets (all, when fewer) to give, oldest first,
  // and drops them.
  template <typename Give>
  void Spill(size_t count, Give&& give) {
    const size_t size = m_Size.load(std::memory_order_relaxed);
    const size_t spilled = std::min(count, size);
    if (spilled == 0) return;
    give(std::span<MMORPG::MMORPGPacket* const>(m_Packets.data(), spilled));
    std::copy(m_Packets.begin() + static_cast<ptrdiff_t>(spilled), m_Packets.begin() + static_cast<ptrdiff_t>(size),
              m_Packets.begin());
    m_Size.store(size - spilled, std::memory_order_relaxed);
  }

  int32_t Size() const { return static_cast<int32_t>(m_Size.load(std::memory_order_relaxed)); }
  bool IsFull() const { return m_Size.load(std::memory_order_relaxed) == kCapacity; }

 private:
  std::array<MMORPG::MMORPGPacket*, kCapacity> m_Packets{};
  // Written by the owning thread only; atomic so that any thread may read it.
  std::atomic<size_t> m_Size{0};
};

}  // namespace maplink
