// The link's recorder streamed while the link runs, read by tshark with the
// project's dissector: live through a FIFO, through a FIFO read too slowly
// to keep up, and started and stopped over and over.

#include <gtest/gtest.h>
#include <maplink/PackCapture.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LinkFixture.h"
#include "common/PcapngBlocks.h"
#include "common/TempFolder.h"
#include "common/Tshark.h"
#include "common/Watchdog.h"
#include "link/GameServerProcess.h"
#include "recorder/CaptureStreamControl.h"

namespace maplink::test {
namespace {

constexpr int32_t kRecorder = GameServerProcess::kRecorderIndex;
constexpr std::chrono::seconds kTestBound{300};

class CaptureStreamLinkTest : public LinkFixture {
 protected:
  // Recorder 3 made if missing, keeping no records: the stream alone.
  static void MakeLinkRecorder() {
    RecordingLinkRecorder();
    GetPackRecorderManager().SetEnableAll(false);
  }

  // Recorder 3 streaming into a new FIFO of this name; its path.
  std::string StreamToNewFifo(const std::string& name) {
    MakeLinkRecorder();
    const std::string fifo = m_Folder.File(name);
    EXPECT_TRUE(MakeFifo(fifo, m_Folder));
    EXPECT_EQ(PackRecorder_StartCaptureStream(kRecorder, fifo.c_str(), 1, 1), 0);
    return fifo;
  }

  // Sends "count" packets of "bodySize" bytes with sessions first … and
  // takes their echoes back.
  bool SendAndTakeEchoes(uint32_t first, uint32_t count, size_t bodySize) {
    for (uint32_t i = 0; i < count; ++i) {
      const std::string body = PatternBody(first + i, bodySize);
      if (!Proxy().SendPack(0, 0, static_cast<int32_t>(first + i), 0, 7, body.data(),
                            static_cast<int32_t>(body.size()))) {
        return false;
      }
    }
    return FreeEchoes(count);
  }

  TempFolder m_Folder;
};

// The session ids of each direction, in capture order, from tshark's rows
// of frame.packet_flags_direction and maplink.session_id.
struct SessionsByDirection {
  std::vector<std::string> out, in;
};
SessionsByDirection SplitByDirection(const TsharkRows& result) {
  SessionsByDirection sessions;
  for (const auto& row : result.rows) (row[0] == Hex32(2) ? sessions.out : sessions.in).push_back(row[1]);
  return sessions;
}

std::vector<std::string> ExpectedSessions(uint32_t first, uint32_t count) {
  std::vector<std::string> sessions;
  for (uint32_t i = 0; i < count; ++i) sessions.push_back(Hex32(first + i));
  return sessions;
}

TEST_F(CaptureStreamLinkTest, LiveFifoReadByTsharkGetsEveryPacketOnceInOrderAndDissected) {
  Watchdog watchdog(kTestBound, "LiveFifo");
  constexpr uint32_t kPackets = 2000;
  const std::string fifo = StreamToNewFifo("live");
  TsharkRows live;
  std::thread tshark([&] {
    live = RunTsharkFields("-i " + Quoted(fifo),
                           {"frame.packet_flags_direction", "maplink.session_id", "frame.comment", "_ws.malformed",
                            "_ws.expert"},
                           m_Folder);
  });
  // The stream begins once tshark has the FIFO open.
  ASSERT_TRUE(m_Log.WaitFor(LogLevel::Info, "begins", kBound));

  StartLink();
  ASSERT_TRUE(SendAndTakeEchoes(0x5000, kPackets, 100));
  ASSERT_EQ(PackRecorder_StopCaptureStream(kRecorder), 0);
  tshark.join();

  ASSERT_EQ(live.rows.size(), 2 * kPackets) << live.run.errors;
  for (const auto& row : live.rows) {
    ASSERT_EQ(row[3], "") << "no malformed frame";
    ASSERT_EQ(row[4].find("(Error/"), std::string::npos) << row[4];
    ASSERT_EQ(row[4].find("(Warning/"), std::string::npos) << row[4];
  }
  const SessionsByDirection sessions = SplitByDirection(live);
  EXPECT_EQ(sessions.out, ExpectedSessions(0x5000, kPackets)) << "every sent packet once, in order";
  EXPECT_EQ(sessions.in, ExpectedSessions(0x5000, kPackets)) << "every echo once, in order";
  EXPECT_FALSE(m_Log.Contains(LogLevel::Warn, "capture stream"));
}

TEST_F(CaptureStreamLinkTest, SlowReaderMakesTheStreamDropAndCountNeverTheLinkWait) {
  Watchdog watchdog(kTestBound, "SlowReader");
  constexpr uint32_t kPackets = 20000;
  const std::string fifo = StreamToNewFifo("slow");

  // Reads 4 KiB every 10 ms until told to read at full speed, to the end.
  std::mutex mutex;
  std::condition_variable changed;
  bool fast = false;
  std::string captured;
  std::thread reader([&] {
    std::FILE* file = std::fopen(fifo.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char chunk[4096];
    for (size_t read = 0; (read = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
      captured.append(chunk, read);
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return fast; });
    }
    std::fclose(file);
  });
  ASSERT_TRUE(m_Log.WaitFor(LogLevel::Info, "begins", kBound));

  // About 42 MB cross the link while the reader takes 0.4 MB a second: the
  // link moves every packet all the same.
  StartLink();
  ASSERT_TRUE(SendAndTakeEchoes(0, kPackets, 1024));
  ASSERT_TRUE(m_Log.WaitFor(LogLevel::Warn, "records dropped", kBound));
  {
    std::lock_guard lock(mutex);
    fast = true;
  }
  changed.notify_one();
  ASSERT_EQ(PackRecorder_StopCaptureStream(kRecorder), 0);
  reader.join();

  const std::string path = m_Folder.File("slow.pcapng");
  WriteWholeFile(path, captured);
  const TsharkRows result = TsharkFields(path, {"frame.packet_flags_direction", "maplink.session_id"}, m_Folder);
  ASSERT_EQ(result.run.status, 0) << result.run.errors;
  const std::vector<uint64_t> drops = CaptureDropCounts(path, m_Folder);
  ASSERT_FALSE(drops.empty());
  EXPECT_TRUE(std::is_sorted(drops.begin(), drops.end()));
  EXPECT_GT(drops.back(), 0u);
  EXPECT_EQ(result.rows.size() + drops.back(), 2u * kPackets) << "every packet written or counted as dropped";
  // What was written is still in order.
  for (const auto& sessions : {SplitByDirection(result).out, SplitByDirection(result).in}) {
    EXPECT_TRUE(std::is_sorted(sessions.begin(), sessions.end()));
  }
}

TEST_F(CaptureStreamLinkTest, StartedAndStoppedAThousandTimesWhileTheLinkRuns) {
  Watchdog watchdog(kTestBound, "StartStop");
  MakeLinkRecorder();
  StartLink();
  std::atomic<bool> sending{true};
  std::atomic<uint32_t> sent{0};
  std::thread host([&] {
    const std::string body = PatternBody(1, 64);
    while (sending.load()) {
      if (Proxy().SendPack(0, 0, static_cast<int32_t>(sent.load()), 0, 7, body.data(), 64)) ++sent;
      while (MMORPG::MMORPGPacket* echo = Proxy().RecvPacket()) Proxy().FreePacket(echo);
    }
  });
  const std::string ring = m_Folder.File("link");
  int failures = 0;
  for (int i = 0; i < 1000; ++i) {
    if (PackRecorder_StartCaptureStream(kRecorder, ring.c_str(), 1, 1) != 0) ++failures;
    if (PackRecorder_StopCaptureStream(kRecorder) != 0) ++failures;
  }
  sending.store(false);
  host.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GT(sent.load(), 0u);
  // A ring of one file keeps only its newest: each start begins a file (a
  // stream that lived long enough may have begun more).
  const std::vector<std::string> names = m_Folder.Names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_GE(std::stoul(names[0].substr(4)), 1000u) << names[0];
  const TsharkRows result = TsharkFields(m_Folder.File(names[0]), {"frame.number"}, m_Folder);
  EXPECT_EQ(result.run.status, 0) << result.run.errors;
  EXPECT_FALSE(m_Log.Contains(LogLevel::Warn, "capture stream"));
}

}  // namespace
}  // namespace maplink::test
