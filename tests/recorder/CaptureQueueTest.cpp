// The hand-off between a recording thread and the capture writer: entries
// come out as they went in, across the ring's end, and a full ring drops
// and counts instead of waiting.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recorder/CaptureQueue.h"

namespace maplink {
namespace {

std::string Bytes(uint32_t serial, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(serial * 7 + i);
  return bytes;
}

// Pops every entry and checks each against the serial it carries.
uint32_t DrainAndCheck(CaptureQueue& queue, uint32_t nextSerial, size_t (*sizeOf)(uint32_t)) {
  CaptureQueue::Entry entry;
  while (queue.Front(entry)) {
    EXPECT_EQ(entry.serial, nextSerial);
    EXPECT_EQ(entry.timeUs, 1000u + nextSerial);
    EXPECT_EQ(entry.length, sizeOf(nextSerial));
    EXPECT_EQ(entry.bytes, Bytes(nextSerial, sizeOf(nextSerial))) << nextSerial;
    queue.Pop();
    ++nextSerial;
  }
  return nextSerial;
}

TEST(CaptureQueueTest, EntriesComeOutInOrderAcrossTheRingsEndForEverySize) {
  // Sizes that leave every kind of gap at the ring's end: none, less than
  // an entry's head, and room for a head but not the entry.
  struct Case {
    const char* what;
    size_t (*sizeOf)(uint32_t);
  };
  const Case kCases[] = {
      {"empty packets", [](uint32_t) -> size_t { return 0; }},
      {"one byte", [](uint32_t) -> size_t { return 1; }},
      {"sizes 0 to 40", [](uint32_t serial) -> size_t { return serial % 41; }},
      {"large and small mixed", [](uint32_t serial) -> size_t { return serial % 3 == 0 ? 70000 + serial : serial % 13; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CaptureQueue queue(0);  // the smallest ring there is
    uint32_t pushed = 1;
    uint32_t popped = 1;
    // Several times round the ring, popping in batches of a few entries.
    while (pushed < 3000) {
      for (int i = 0; i < 7; ++i, ++pushed) {
        ASSERT_TRUE(queue.Push(1000u + pushed, pushed, Bytes(pushed, c.sizeOf(pushed)))) << pushed;
      }
      popped = DrainAndCheck(queue, popped, c.sizeOf);
    }
    EXPECT_EQ(popped, pushed);
    EXPECT_EQ(queue.Dropped(), 0u);
  }
}

TEST(CaptureQueueTest, FullRingDropsAndCountsWhatDoesNotFitAndTakesMoreOnceRead) {
  CaptureQueue queue(0);
  const std::string big(200000, 'x');
  uint32_t serial = 0;
  while (queue.Push(serial, serial, big)) ++serial;
  ASSERT_GT(serial, 1u);
  EXPECT_EQ(queue.Dropped(), 1u);
  EXPECT_FALSE(queue.Push(0, 0, big));
  EXPECT_EQ(queue.Dropped(), 2u) << "each packet that finds no room counts";

  CaptureQueue::Entry entry;
  ASSERT_TRUE(queue.Front(entry));
  EXPECT_EQ(entry.serial, 0u);
  queue.Pop();
  EXPECT_TRUE(queue.Push(99, 99, big)) << "room again once the writer has read";
}

TEST(CaptureQueueTest, LongPacketIsCutToWhatACaptureKeepsWithItsWholeLength) {
  CaptureQueue queue(0);
  const std::string longPacket = Bytes(5, CaptureQueue::kMaxStoredBytes + 1000);
  ASSERT_TRUE(queue.Push(1, 5, longPacket));
  CaptureQueue::Entry entry;
  ASSERT_TRUE(queue.Front(entry));
  EXPECT_EQ(entry.length, longPacket.size());
  EXPECT_EQ(entry.bytes, std::string_view(longPacket).substr(0, CaptureQueue::kMaxStoredBytes));
}

}  // namespace
}  // namespace maplink
