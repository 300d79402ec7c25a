#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace maplink {

// The bounded hand-off of captured packets from a recording thread to the
// capture writer's thread: a ring of bytes holding, for each packet, its
// time, serial number and length and its first kMaxStoredBytes bytes (what
// a capture keeps of it). A packet that does not fit is dropped and counted;
// a push never waits and never allocates.
//
// Threads: Push by one thread at a time (the caller keeps producers apart);
// Front and Pop by one other thread, the consumer, at the same time as a
// push. Dropped from any thread.
class CaptureQueue {
 public:
  // A capture cuts packet data longer than this.
  static constexpr uint32_t kMaxStoredBytes = 262144;

  struct Entry {
    uint64_t timeUs = 0;
    uint32_t serial = 0;
    uint32_t length = 0;     // the packet's whole length
    std::string_view bytes;  // its first bytes, at most kMaxStoredBytes; valid until Pop
  };

  // "capacityBytes" is rounded up to a multiple of 8 and to at least two of
  // the largest entries.
  explicit CaptureQueue(size_t capacityBytes);
  CaptureQueue(const CaptureQueue&) = delete;
  CaptureQueue& operator=(const CaptureQueue&) = delete;

  // Adds a packet; false, counted as dropped, when there is no room.
  bool Push(uint64_t timeUs, uint32_t serial, std::string_view bytes);
  // The oldest packet not yet popped; false when there is none.
  bool Front(Entry& entry);
  void Pop();
  // Packets pushed while the queue was full.
  uint64_t Dropped() const { return m_Dropped.load(std::memory_order_relaxed); }

 private:
  const size_t m_Capacity;
  const std::unique_ptr<char[]> m_Ring;
  // Bytes ever written and ever consumed; their difference is the bytes in
  // use. m_Written is stored by the producer only, m_Consumed by the
  // consumer only; each publishes its side with a release store.
  alignas(64) std::atomic<uint64_t> m_Written{0};
  alignas(64) std::atomic<uint64_t> m_Consumed{0};
  // The consumer's size of the entry at the front, for Pop.
  uint64_t m_FrontSize = 0;
  alignas(64) std::atomic<uint64_t> m_Dropped{0};
};

}  // namespace maplink
