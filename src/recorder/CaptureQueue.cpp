/*
 * A single-producer, single-consumer byte ring for packets. Push writes a Head and the stored
 * bytes at the written offset, then publishes them by advancing m_Written with a release store.
 * Front reads the head at the consumed offset, follows a skip to the ring's start, and records the
 * entry's size so that Pop can advance m_Consumed. Both offsets only grow and are reduced modulo
 * the capacity.
 */
#include "recorder/CaptureQueue.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace maplink {

namespace {

// What precedes a packet's bytes in the ring. An entry never wraps: when the
// bytes left before the ring's end cannot hold it, a head with
// kSkipToStart marks them unused (or, when even a head does not fit, both
// sides skip them without a mark).
struct Head {
  static constexpr uint32_t kSkipToStart = std::numeric_limits<uint32_t>::max();

  uint64_t timeUs;
  uint32_t serial;
  uint32_t length;
  uint32_t stored;
  uint32_t reserved;
};

constexpr uint64_t kAlignment = 8;
constexpr uint64_t Aligned(uint64_t size) { return (size + kAlignment - 1) & ~(kAlignment - 1); }
constexpr uint64_t EntrySize(uint64_t stored) { return Aligned(sizeof(Head) + stored); }

}  // namespace

CaptureQueue::CaptureQueue(size_t capacityBytes)
    : m_Capacity(std::max<size_t>(Aligned(capacityBytes), 2 * EntrySize(kMaxStoredBytes))),
      m_Ring(new char[m_Capacity]) {}

bool CaptureQueue::Push(uint64_t timeUs, uint32_t serial, std::string_view bytes) {
  const uint32_t stored = static_cast<uint32_t>(std::min<size_t>(bytes.size(), kMaxStoredBytes));
  const uint64_t size = EntrySize(stored);
  const uint64_t written = m_Written.load(std::memory_order_relaxed);
  const uint64_t at = written % m_Capacity;
  // skipped is the tail before the ring's end when the entry does not fit there. For example, at
  // capacity minus 40 with a 72-byte entry, 40 bytes are skipped and the entry goes at offset 0.
  const uint64_t skipped = m_Capacity - at < size ? m_Capacity - at : 0;
  const uint64_t used = written - m_Consumed.load(std::memory_order_acquire);
  // The room must also cover the skipped tail, because Front counts it into the entry's size. A
  // full ring drops the packet rather than waiting.
  if (m_Capacity - used < skipped + size) {
    m_Dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // A tail shorter than a head gets no mark; Front recognises it by its size alone.
  if (skipped >= sizeof(Head)) {
    Head mark{};
    mark.stored = Head::kSkipToStart;
    std::memcpy(m_Ring.get() + at, &mark, sizeof mark);
  }
  char* entry = m_Ring.get() + (at + skipped) % m_Capacity;
  const Head head{timeUs, serial, static_cast<uint32_t>(std::min<size_t>(bytes.size(), std::numeric_limits<uint32_t>::max())), stored, 0};
  std::memcpy(entry, &head, sizeof head);
  std::memcpy(entry + sizeof head, bytes.data(), stored);
  m_Written.store(written + skipped + size, std::memory_order_release);
  return true;
}

bool CaptureQueue::Front(Entry& entry) {
  uint64_t consumed = m_Consumed.load(std::memory_order_relaxed);
  const uint64_t written = m_Written.load(std::memory_order_acquire);
  if (consumed == written) return false;
  uint64_t at = consumed % m_Capacity;
  uint64_t skipped = 0;
  Head head{};
  if (m_Capacity - at < sizeof(Head)) {
    skipped = m_Capacity - at;
  } else {
    std::memcpy(&head, m_Ring.get() + at, sizeof head);
    if (head.stored == Head::kSkipToStart) skipped = m_Capacity - at;
  }
  if (skipped != 0) {
    at = 0;
    std::memcpy(&head, m_Ring.get(), sizeof head);
  }
  entry.timeUs = head.timeUs;
  entry.serial = head.serial;
  entry.length = head.length;
  entry.bytes = std::string_view(m_Ring.get() + at + sizeof(Head), head.stored);
  // The skipped tail is included, so Pop moves m_Consumed to exactly where Push moved m_Written.
  m_FrontSize = skipped + EntrySize(head.stored);
  return true;
}

void CaptureQueue::Pop() {
  m_Consumed.store(m_Consumed.load(std::memory_order_relaxed) + m_FrontSize, std::memory_order_release);
  m_FrontSize = 0;
}

}  // namespace maplink
