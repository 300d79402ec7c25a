#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "recorder/tagOnePackData.h"

namespace maplink {

using RecordPtr = std::shared_ptr<const tagOnePackData>;

// Makes the records of one direction. Each record is placed, followed by a
// copy of its bytes, in a large block, and shares the ownership of that
// block: the block is freed once the last of its records is let go. Making
// a record moves a position instead of allocating twice, and freeing a full
// list of records frees a few blocks instead of two allocations a record.
//
// Threads: Make from any thread. One thread at a time fills the current
// block; a thread that finds another filling it makes its record in a block
// of its own, so two recording threads never wait for each other. The
// records handed out are read and let go on any thread.
class RecordMaker {
 public:
  // Bytes of a block; a record larger than this gets a block of its size.
  static constexpr size_t kBlockBytes = 256 * 1024;

  RecordMaker() = default;
  RecordMaker(const RecordMaker&) = delete;
  RecordMaker& operator=(const RecordMaker&) = delete;

  RecordPtr Make(std::string_view bytes, uint64_t timeUs, uint32_t serial);

 private:
  class Block;
  friend RecordPtr MakeRecord(std::string_view bytes, uint64_t timeUs, uint32_t serial);

  // The block being filled; touched only by the thread that set m_Filling.
  std::shared_ptr<Block> m_Block;
  std::atomic_flag m_Filling;
};

// A record in a block of its own, exactly its size: for a record made
// outside a direction.
RecordPtr MakeRecord(std::string_view bytes, uint64_t timeUs, uint32_t serial);

}  // namespace maplink
