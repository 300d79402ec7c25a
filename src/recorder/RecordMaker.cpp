#include "recorder/RecordMaker.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace maplink {

namespace {

constexpr size_t kAlignment = alignof(tagOnePackData);
constexpr size_t Aligned(size_t size) { return (size + kAlignment - 1) & ~(kAlignment - 1); }
// Bytes a record of "length" bytes takes in a block.
constexpr size_t PlaceSize(size_t length) { return Aligned(sizeof(tagOnePackData) + length); }

}  // namespace

// The memory records are placed in, one after another, each followed by
// its bytes; destroys them when freed.
class RecordMaker::Block {
 public:
  explicit Block(size_t capacity) : m_Memory(new std::byte[capacity]), m_Capacity(capacity) {}
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  // A record whose texts were never made owns nothing beyond the block, and
  // ending its life needs no destructor: a full list is freed without
  // reading its records back into the cache.
  ~Block() {
    if (!m_TextsMade.load(std::memory_order_relaxed)) return;
    for (size_t at = 0; at < m_Used;) {
      tagOnePackData* record = RecordAt(at);
      at += PlaceSize(record->m_Data.size());
      record->~tagOnePackData();
    }
  }

  // The record placed at the end of the block; null when it has no room.
  tagOnePackData* Place(std::string_view bytes, uint64_t timeUs, uint32_t serial) {
    const size_t size = PlaceSize(bytes.size());
    if (m_Capacity - m_Used < size) return nullptr;
    std::byte* const place = m_Memory.get() + m_Used;
    char* const copy = reinterpret_cast<char*>(place + sizeof(tagOnePackData));
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    auto* record = new (place) tagOnePackData(std::string_view(copy, bytes.size()), timeUs, serial, m_TextsMade);
    m_Used += size;
    return record;
  }

 private:
  tagOnePackData* RecordAt(size_t at) { return std::launder(reinterpret_cast<tagOnePackData*>(m_Memory.get() + at)); }

  // Aligned for any record: new[] aligns to at least alignof(max_align_t).
  const std::unique_ptr<std::byte[]> m_Memory;
  const size_t m_Capacity;
  size_t m_Used = 0;
  // Set by NoteTextMade on any thread; read when the last record is let go,
  // which the records' shared ownership orders after every set.
  std::atomic<bool> m_TextsMade{false};
};

RecordPtr RecordMaker::Make(std::string_view bytes, uint64_t timeUs, uint32_t serial) {
  if (m_Filling.test_and_set(std::memory_order_acquire)) return MakeRecord(bytes, timeUs, serial);
  const tagOnePackData* record = m_Block != nullptr ? m_Block->Place(bytes, timeUs, serial) : nullptr;
  if (record == nullptr) {
    m_Block = std::make_shared<Block>(std::max(kBlockBytes, PlaceSize(bytes.size())));
    record = m_Block->Place(bytes, timeUs, serial);
  }
  RecordPtr shared(m_Block, record);
  m_Filling.clear(std::memory_order_release);
  return shared;
}

RecordPtr MakeRecord(std::string_view bytes, uint64_t timeUs, uint32_t serial) {
  auto block = std::make_shared<RecordMaker::Block>(PlaceSize(bytes.size()));
  const tagOnePackData* record = block->Place(bytes, timeUs, serial);
  return RecordPtr(std::move(block), record);
}

}  // namespace maplink
