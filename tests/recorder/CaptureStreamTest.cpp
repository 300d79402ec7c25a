// A recorder's capture stream without the link: the hand-off between two
// threads, a ring of files read back by tshark, the ring of a host killed
// mid-stream, the names a ring takes, bad input, and a FIFO whose reader
// goes away.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "common/PcapngBlocks.h"
#include "common/TempFolder.h"
#include "common/Tshark.h"
#include "common/WaitUntil.h"
#include "common/Watchdog.h"
#include "recorder/CaptureQueue.h"
#include "recorder/CaptureStreamControl.h"
#include "recorder/PackRecorderManager.h"

namespace maplink {
namespace {

using test::LogCapture;
using test::LogLevel;
using test::TempFolder;

// Upper bound for every watchdog and wait in this file.
constexpr std::chrono::seconds kTestBound{240};

// Each byte depends on both the serial and its position, so a swapped or mixed-up entry fails the
// byte comparison.
std::string PacketFor(uint32_t serial, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(serial * 31 + i);
  return bytes;
}

TEST(CaptureQueueThreadsTest, WriterTakesEveryPacketInOrderWhileTheRecordingThreadPushes) {
  test::Watchdog watchdog(kTestBound, "CaptureQueueThreadsTest");
  constexpr uint32_t kPackets = 200000;
  // A ring of 64 KiB, far smaller than 200000 packets, so the producer keeps meeting a full ring.
  CaptureQueue queue(64 * 1024);
  std::thread producer([&] {
    // Push fails rather than blocking when the ring is full; the producer yields and retries, so
    // every serial arrives exactly once.
    for (uint32_t serial = 1; serial <= kPackets; ++serial) {
      const std::string bytes = PacketFor(serial, serial % 300);
      while (!queue.Push(serial, serial, bytes)) std::this_thread::yield();
    }
  });
  uint32_t expected = 1;
  CaptureQueue::Entry entry;
  while (expected <= kPackets) {
    // Front answers false while the ring is empty; the loop spins until the producer catches up.
    if (!queue.Front(entry)) continue;
    ASSERT_EQ(entry.serial, expected);
    ASSERT_EQ(entry.bytes, PacketFor(expected, expected % 300));
    queue.Pop();
    ++expected;
  }
  producer.join();
  // After the producer ends and all are read, nothing is left.
  EXPECT_FALSE(queue.Front(entry));
}

// Member order matters: m_Recorder is initialised from m_Manager, which is declared above it.
class CaptureStreamTest : public ::testing::Test {
 protected:
  PackRecorderManager m_Manager;
  PackRecorder& m_Recorder = *m_Manager.AddRecorder(3);
  TempFolder m_Folder;
  LogCapture m_Log;
};

// The packets of one file as tshark reads them: "in 5", "out 6", ...
std::vector<std::string> TsharkPackets(const std::string& file, const TempFolder& folder) {
  // A direction field equal to Hex32(1) is labelled "in", anything else "out"; the comment's text
  // after its first space is kept.
  const test::TsharkRows result = test::TsharkFields(file, {"frame.packet_flags_direction", "frame.comment"}, folder);
  EXPECT_EQ(result.run.status, 0) << file << ": " << result.run.errors;
  std::vector<std::string> packets;
  for (const auto& row : result.rows) {
    packets.push_back((row[0] == test::Hex32(1) ? "in " : "out ") + row[1].substr(row[1].find(' ') + 1));
  }
  return packets;
}

TEST_F(CaptureStreamTest, RingRotatesKeepsItsCountAndSizeAndEveryFileReadsWhole) {
  test::Watchdog watchdog(kTestBound, "RingRotates");
  // About 6 MiB in 2 KiB packets, half each way (each half fits its
  // direction's hand-off, so nothing is dropped): six or seven files of
  // 1 MiB, the last three kept.
  constexpr uint32_t kPerDirection = 1500;
  const std::string ring = m_Folder.File("link");
  // Files of at most 1 MiB, with 3 kept.
  ASSERT_EQ(StartRecorderCaptureStream(m_Manager, 3, ring.c_str(), 1, 3), 0);
  for (uint32_t i = 1; i <= kPerDirection; ++i) {
    m_Recorder.GetSendRecorder().RecordPack(PacketFor(i, 2048));
    m_Recorder.GetRecvRecorder().RecordPack(PacketFor(i, 2000));
  }
  ASSERT_EQ(StopRecorderCaptureStream(m_Manager, 3), 0);
  EXPECT_FALSE(m_Log.Contains(LogLevel::Warn, "dropped"));

  const std::vector<std::string> names = m_Folder.Names();
  ASSERT_EQ(names.size(), 3u);
  std::vector<std::string> packets;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string path = m_Folder.File(names[i]);
    if (i > 0) {
      // Names are "link" followed by the file number, so substr(4) gives the number, and
      // consecutive kept files must carry consecutive numbers.
      EXPECT_EQ(FileRingSink::FileName(ring, std::stoull(names[i - 1].substr(4)) + 1), path) << "numbers follow on";
    }
    const std::string bytes = test::ReadWholeFile(path);
    EXPECT_LE(bytes.size(), 1024u * 1024u);
    std::string error;
    const auto blocks = test::SplitPcapngBlocks(bytes, error);
    EXPECT_EQ(error, "");
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(blocks.front().type, 0x0A0D0D0Au) << "a whole capture of its own";
    EXPECT_EQ(blocks.back().type, 5u) << "closed with its statistics";
    const std::vector<std::string> inFile = TsharkPackets(path, m_Folder);
    // tshark's packet list for the file must match the test's own parse of the same bytes.
    EXPECT_EQ(inFile, test::PcapngPacketsOf(bytes));
    packets.insert(packets.end(), inFile.begin(), inFile.end());
  }
  // A first kept number of at least 4 means files 1 to 3 were written and removed.
  EXPECT_GE(std::stoull(names.front().substr(4)), 4u) << "files were removed";
  // Serial numbers run on across the files, up to the last packet.
  std::vector<uint32_t> in, out;
  for (const std::string& packet : packets) {
    (packet.starts_with("in") ? in : out).push_back(static_cast<uint32_t>(std::stoul(packet.substr(packet.find(' ')))));
  }
  ASSERT_FALSE(in.empty());
  ASSERT_FALSE(out.empty());
  // Within each direction, serials run without a gap up to the last one, 1500.
  for (const auto* serials : {&in, &out}) {
    EXPECT_EQ(serials->back(), kPerDirection);
    for (size_t i = 1; i < serials->size(); ++i) ASSERT_EQ((*serials)[i], (*serials)[i - 1] + 1);
  }
}

TEST_F(CaptureStreamTest, HostKilledMidStreamLeavesFilesThatReadToTheirLastWholeBlock) {
  test::Watchdog watchdog(kTestBound, "Killed");
  const std::string ring = m_Folder.File("link");
  // The shell starts the child in the background and prints its pid with echo $!.
  const test::CommandResult started =
      test::RunCommand("{ " + test::Quoted(MAPLINK_CAPTURE_CHILD) + " " + test::Quoted(ring) + " > " +
                           test::Quoted(m_Folder.File("child.out")) + " 2>&1 & echo $!; }",
                       m_Folder);
  const std::string pid = started.output.substr(0, started.output.find('\n'));
  ASSERT_FALSE(pid.empty()) << started.errors;
  // Killed once the ring has come round: its first file is gone, which
  // stays so however fast the child writes (a later file may be gone again
  // by the time a slow poll looks for it).
  const std::string firstFile = FileRingSink::FileName(ring, 1);
  // Waits until the child has printed "streaming" and the ring's first file has been removed.
  const bool streamed = test::WaitUntil(
      [&] {
        return test::ReadWholeFile(m_Folder.File("child.out")).find("streaming") != std::string::npos &&
               !std::filesystem::exists(firstFile);
      },
      kTestBound);
  // SIGKILL gives the child no chance to finish a file, so a file may end partway through a block.
  test::RunCommand("kill -9 " + pid, m_Folder);
  ASSERT_TRUE(streamed) << test::ReadWholeFile(m_Folder.File("child.out"));
  // kill -0 fails once the process has gone.
  ASSERT_TRUE(test::WaitUntil([&] { return test::RunCommand("kill -0 " + pid, m_Folder).status != 0; }, kTestBound));

  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_Folder.Path())) {
    if (entry.path().extension() != ".pcapng") continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    std::string cut;
    // Only whole blocks are returned; a cut tail is described in cut.
    const auto blocks = test::SplitPcapngBlocks(test::ReadWholeFile(entry.path()), cut);
    const auto wholePackets = std::count_if(blocks.begin(), blocks.end(), [](const test::PcapngBlock& block) {
      return block.type == test::kEnhancedPacketBlock;
    });
    const test::TsharkRows result = test::TsharkFields(entry.path(), {"frame.comment", "_ws.malformed"}, m_Folder);
    // tshark must show exactly the whole packet blocks, with any cut tail adding no rows.
    EXPECT_EQ(result.rows.size(), static_cast<size_t>(wholePackets)) << "every whole block, cut or not: " << cut;
    for (const auto& row : result.rows) ASSERT_EQ(row[1], "") << "no malformed frame";
  }
  // Killed while the ring turns, it holds one file fewer: never more.
  EXPECT_GE(files, 3u);
  EXPECT_LE(files, 4u) << "the ring's count held";
}

TEST_F(CaptureStreamTest, FilesOfAnEarlierRunAreTheRingsOldestAndNumberingGoesOn) {
  // Only names of "link" plus five digits with the .pcapng extension belong to the ring; link7,
  // linkabcde and notes.txt must be left as they are.
  for (const char* name : {"link00002.pcapng", "link00007.pcapng", "link7.pcapng", "linkabcde.pcapng", "notes.txt"}) {
    test::WriteWholeFile(m_Folder.File(name), "x");
  }
  const std::string ring = m_Folder.File("link");
  // With a count of 2, the earlier 00002 and 00007 are treated as the oldest; the new file is
  // numbered 00008, so 00002 is removed and 00007 kept with its content.
  ASSERT_EQ(StartRecorderCaptureStream(m_Manager, 3, ring.c_str(), 1, 2), 0);
  ASSERT_EQ(StopRecorderCaptureStream(m_Manager, 3), 0);
  EXPECT_EQ(m_Folder.Names(), (std::vector<std::string>{"link00007.pcapng", "link00008.pcapng", "link7.pcapng",
                                                        "linkabcde.pcapng", "notes.txt"}));
  EXPECT_EQ(test::ReadWholeFile(m_Folder.File("link00007.pcapng")), "x");
}

TEST_F(CaptureStreamTest, BadInputIsRefusedWithAWarningAndMakesNothingOnDisk) {
  const std::string ring = m_Folder.File("link");
  const std::string missingFolder = m_Folder.File("missing") + "/link";
  struct Case {
    const char* what;
    int32_t index;
    const char* path;
    int32_t megabytes;
    int32_t count;
  };
  // Every case must fail with -1, log one warning naming StartCaptureStream, and create nothing in
  // the folder.
  const Case kCases[] = {
      {"no such recorder", 4, ring.c_str(), 1, 1},
      {"null path", 3, nullptr, 1, 1},
      {"empty path", 3, "", 1, 1},
      {"a folder", 3, m_Folder.Path().c_str(), 1, 1},
      {"a folder that does not exist", 3, missingFolder.c_str(), 1, 1},
      {"no megabytes", 3, ring.c_str(), 0, 1},
      {"negative megabytes", 3, ring.c_str(), -5, 1},
      {"no files", 3, ring.c_str(), 1, 0},
      {"negative files", 3, ring.c_str(), 1, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    m_Log.Clear();
    EXPECT_EQ(StartRecorderCaptureStream(m_Manager, c.index, c.path, c.megabytes, c.count), -1);
    EXPECT_EQ(m_Log.Count(LogLevel::Warn, "StartCaptureStream"), 1);
    EXPECT_TRUE(m_Folder.Names().empty());
  }

  m_Log.Clear();
  // Stopping with no stream running, or for a recorder that does not exist, fails with -1 and a
  // StopCaptureStream warning.
  EXPECT_EQ(StopRecorderCaptureStream(m_Manager, 3), -1) << "no stream";
  EXPECT_EQ(StopRecorderCaptureStream(m_Manager, 4), -1) << "no recorder";
  EXPECT_EQ(m_Log.Count(LogLevel::Warn, "StopCaptureStream"), 2);

  ASSERT_EQ(StartRecorderCaptureStream(m_Manager, 3, ring.c_str(), 1, 1), 0);
  const std::vector<std::string> running = m_Folder.Names();
  const std::string other = m_Folder.File("other");
  // A second start while one runs fails, logs "runs already" and creates no file, leaving the
  // running stream as it was.
  EXPECT_EQ(StartRecorderCaptureStream(m_Manager, 3, other.c_str(), 1, 1), -1) << "one runs already";
  EXPECT_TRUE(m_Log.Contains(LogLevel::Warn, "runs already"));
  EXPECT_EQ(m_Folder.Names(), running);
  EXPECT_EQ(StopRecorderCaptureStream(m_Manager, 3), 0);
}

TEST_F(CaptureStreamTest, ReaderThatLeavesTheFifoEndsTheStreamWithOneWarningAndNoSignal) {
  test::Watchdog watchdog(kTestBound, "ReaderLeaves");
  const std::string fifo = m_Folder.File("live");
  ASSERT_TRUE(test::MakeFifo(fifo, m_Folder));
  ASSERT_EQ(StartRecorderCaptureStream(m_Manager, 3, fifo.c_str(), 1, 1), 0);

  // The reader opens the FIFO, takes the capture's first bytes, and goes.
  std::string head(8, '\0');
  // The reader takes the first 8 bytes and closes the FIFO, leaving the writer with no reader.
  std::thread reader([&] {
    std::FILE* file = std::fopen(fifo.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fread(head.data(), 1, head.size(), file), head.size());
    std::fclose(file);
  });
  // The stream logs "begins" at Info level; the reader is joined after that.
  ASSERT_TRUE(m_Log.WaitFor(LogLevel::Info, "begins"));
  reader.join();
  // The capture opens with the section header block's type.
  EXPECT_EQ(head.substr(0, 4), std::string("\x0A\x0D\x0D\x0A", 4)) << "a section header first";

  // Packets go on; the writer meets the closed pipe (a SIGPIPE would end
  // this process) and ends the stream.
  uint32_t serial = 0;
  // Records one more packet on each poll until the writer warns that the reader closed the pipe.
  ASSERT_TRUE(test::WaitUntil([&] {
    m_Recorder.GetSendRecorder().RecordPack(PacketFor(++serial, 512));
    return m_Log.Contains(LogLevel::Warn, "the reader closed the pipe");
  }));
  // 1000 more packets after the stream ended add no warning of any kind.
  for (int i = 0; i < 1000; ++i) m_Recorder.GetSendRecorder().RecordPack(PacketFor(++serial, 512));
  EXPECT_EQ(m_Log.Count(LogLevel::Warn, "the reader closed the pipe"), 1);
  EXPECT_EQ(m_Log.Count(LogLevel::Warn, "capture stream"), 1) << "one warning, nothing about drops";

  // A new start, this time to a file ring, is accepted once the previous stream has ended.
  EXPECT_EQ(StartRecorderCaptureStream(m_Manager, 3, m_Folder.File("ring").c_str(), 1, 1), 0)
      << "a stream that ended makes room for a new one";
  EXPECT_EQ(StopRecorderCaptureStream(m_Manager, 3), 0);
}

}  // namespace
}  // namespace maplink
