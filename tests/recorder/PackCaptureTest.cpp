/*
 * Tests capture saving: the records of two directions are merged by time and written as a pcapng
 * file. MergeByTime interleaves inbound and outbound records. SaveRecorderCapture finds a recorder
 * by index and saves both its directions, returning the packet count or -1 with a warning.
 * SaveCaptureFile writes a chosen set of records for one direction. The file is written apart and
 * renamed into place, so a failure leaves no file behind and an old file is replaced whole.
 * PcapngPacketsOf labels each saved packet "in N" or "out N" by direction and serial.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "common/PcapngBlocks.h"
#include "common/TempFolder.h"
#include "recorder/PackCapture.h"
#include "recorder/RecordMaker.h"

namespace maplink {
namespace {

using test::LogCapture;
using test::LogLevel;
using test::TempFolder;

// A record with no bytes, carrying only the serial and stamp that ordering needs.
OneWayPackRec::PackPtr Record(uint32_t serial, uint64_t timeUs) { return MakeRecord({}, timeUs, serial); }

TEST(PackCaptureTest, MergeFollowsTimeAndKeepsEachDirectionsOrder) {
  // Received 3 was stamped after the system clock was set back.
  std::vector<std::string> order;
  // The first list is inbound. Merging compares only the next record of each list: in 1 (10)
  // precedes out 1 (15), and in 2 precedes out 2 on the tie at 20. In 3 (5) then comes before out
  // 2, because a direction's own order is never reordered.
  for (const CaptureRecord& entry : MergeByTime({Record(1, 10), Record(2, 20), Record(3, 5)},
                                                {Record(1, 15), Record(2, 20), Record(3, 30)})) {
    order.push_back((entry.direction == CaptureDirection::kInbound ? "in " : "out ") +
                    std::to_string(entry.record->m_Serial));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"in 1", "out 1", "in 2", "in 3", "out 2", "out 3"}));
}

TEST(PackCaptureTest, SavesBothDirectionsMergedAndReplacesAnOldFile) {
  PackRecorderManager manager;
  PackRecorder* recorder = manager.AddRecorder(3);
  recorder->GetRecvRecorder().SetEnable(true);
  recorder->GetSendRecorder().SetEnable(true);
  // Recorded as send, receive, send, so the time-ordered file reads out 1, in 1, out 2.
  recorder->GetSendRecorder().RecordPack("frame one");
  recorder->GetRecvRecorder().RecordPack("payload one");
  recorder->GetSendRecorder().RecordPack("frame two");
  TempFolder folder;
  const std::string path = folder.File("link.pcapng");
  test::WriteWholeFile(path, "an older capture");

  LogCapture log;
  // The result is the number of packets written.
  EXPECT_EQ(SaveRecorderCapture(manager, 3, path.c_str()), 3);
  EXPECT_EQ(test::PcapngPacketsOf(test::ReadWholeFile(path)), (std::vector<std::string>{"out 1", "in 1", "out 2"}));
  // Only the final file remains, so the data went through a separate file that was renamed over
  // the old one.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.pcapng"})) << "no temporary file left";
  EXPECT_TRUE(log.Lines().empty());
}

TEST(PackCaptureTest, SavesTheRecordsGivenForOneDirection) {
  OneWayPackRec direction;
  direction.SetEnable(true);
  for (int i = 0; i < 4; ++i) direction.RecordPack("packet");
  const auto records = direction.SnapshotPacks();
  TempFolder folder;
  const std::string path = folder.File("shown.pcapng");

  // Snapshot positions 1 and 3 hold serials 2 and 4, and both are saved as outbound.
  EXPECT_EQ(
      SaveCaptureFile(path.c_str(), DirectionRecords({records[1], records[3]}, CaptureDirection::kOutbound)),
      2);
  EXPECT_EQ(test::PcapngPacketsOf(test::ReadWholeFile(path)), (std::vector<std::string>{"out 2", "out 4"}));
}

TEST(PackCaptureTest, EmptyRecorderGivesAValidFileWithoutPackets) {
  PackRecorderManager manager;
  manager.AddRecorder(3);
  TempFolder folder;
  const std::string path = folder.File("empty.pcapng");

  // Even with no packets, the file holds a section header block and an interface description block
  // (type 1).
  EXPECT_EQ(SaveRecorderCapture(manager, 3, path.c_str()), 0);
  std::string error;
  const auto blocks = test::SplitPcapngBlocks(test::ReadWholeFile(path), error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].type, 0x0A0D0D0Au);
  EXPECT_EQ(blocks[1].type, 1u);
}

TEST(PackCaptureTest, BadInputIsRefusedWithAWarningAndLeavesNoFile) {
  PackRecorderManager manager;
  manager.AddRecorder(3)->GetSendRecorder().SetEnable(true);
  manager.FindRecorder(3)->GetSendRecorder().RecordPack("frame");
  TempFolder folder;
  // An existing folder stands where the file should go: the rename fails
  // after the whole file was written, and the folder keeps what it held.
  std::filesystem::create_directory(folder.Path() / "taken");
  test::WriteWholeFile(folder.File("taken/kept"), "kept");
  const std::string missingFolder = folder.File("missing/link.pcapng");
  const std::string taken = folder.File("taken");
  const std::string good = folder.File("link.pcapng");

  struct Case {
    const char* name;
    int32_t index;
    const char* path;
    const char* warning;
  };
  // Each bad input must return -1, log its one warning and leave the folder as it was.
  const Case cases[] = {
      {"unknown index", 99, good.c_str(), "no recorder with index 99"},
      {"null path", 3, nullptr, "no file name"},
      {"empty path", 3, "", "no file name"},
      {"folder missing", 3, missingFolder.c_str(), "cannot create"},
      {"a folder in the way", 3, taken.c_str(), "cannot rename"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(SaveRecorderCapture(manager, c.index, c.path), -1) << c.name;
    EXPECT_EQ(log.Count(LogLevel::Warn, c.warning), 1) << c.name;
    // Only "taken" remains, so no partial or temporary file is left after any failure.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"taken"})) << c.name;
    EXPECT_EQ(test::ReadWholeFile(folder.File("taken/kept")), "kept") << c.name;
  }
}

}  // namespace
}  // namespace maplink
