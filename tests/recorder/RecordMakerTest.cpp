#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "recorder/RecordMaker.h"
#include "support/CommFunc.h"

namespace maplink {
namespace {

std::string BytesFor(uint32_t serial, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((serial * 31 + i) & 0xFF);
  return bytes;
}

// Records of every size keep their own bytes, time and serial, across the
// blocks they fill and after the maker and every other record are gone.
TEST(RecordMakerTest, RecordsKeepTheirBytesAcrossBlocksAndOutliveTheirMaker) {
  const std::vector<size_t> sizes = {0, 1, 7, 8, 256, 4096, RecordMaker::kBlockBytes - 100,
                                     RecordMaker::kBlockBytes, 3 * RecordMaker::kBlockBytes};
  std::vector<RecordPtr> records;
  {
    RecordMaker maker;
    uint32_t serial = 0;
    for (int round = 0; round < 3; ++round) {
      for (size_t size : sizes) {
        ++serial;
        records.push_back(maker.Make(BytesFor(serial, size), 1000 + serial, serial));
      }
    }
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const tagOnePackData& record = *records[i];
    const size_t size = sizes[i % sizes.size()];
    EXPECT_EQ(record.m_Serial, i + 1);
    EXPECT_EQ(record.m_TimeUs, 1001 + i);
    EXPECT_EQ(record.m_Data, BytesFor(record.m_Serial, size)) << "record " << i << " of " << size << " bytes";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&record) % alignof(tagOnePackData), 0u);
  }
  // One record left alone keeps its block, and so its bytes.
  RecordPtr kept = records[1];
  records.clear();
  EXPECT_EQ(kept->m_Data, BytesFor(2, 1));
}

// Texts made on a record are freed with its block (the sanitizers check
// that nothing leaks), whichever thread lets the block go last.
TEST(RecordMakerTest, TextsMadeAreFreedWithTheBlockOnAnyThread) {
  RecordMaker maker;
  std::vector<RecordPtr> records;
  for (uint32_t serial = 1; serial <= 100; ++serial) records.push_back(maker.Make(BytesFor(serial, 40), 0, serial));
  EXPECT_EQ(records[5]->m_HexText.str(), HexString(records[5]->m_Data));
  EXPECT_EQ(records[6]->m_Time.size(), 8u);
  std::thread([moved = std::move(records)]() mutable { moved.clear(); }).join();
  EXPECT_EQ(MakeRecord("\x01\xAB", 0, 1)->m_HexText, "01 AB ");
}

// Two threads making records at once never share a place: each record
// holds the bytes it was made with.
TEST(RecordMakerTest, TwoThreadsMakingAtOnceKeepEveryRecordWhole) {
  RecordMaker maker;
  constexpr uint32_t kPerThread = 20000;
  std::vector<RecordPtr> made[2];
  std::atomic<int> ready{0};
  auto make = [&](int thread) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    for (uint32_t i = 0; i < kPerThread; ++i) {
      const uint32_t serial = static_cast<uint32_t>(thread) * kPerThread + i;
      made[thread].push_back(maker.Make(BytesFor(serial, 24 + i % 300), 0, serial));
    }
  };
  std::thread first(make, 0);
  std::thread second(make, 1);
  first.join();
  second.join();
  for (const auto& list : made) {
    for (size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(list[i]->m_Data, BytesFor(list[i]->m_Serial, 24 + i % 300)) << list[i]->m_Serial;
    }
  }
}

}  // namespace
}  // namespace maplink
