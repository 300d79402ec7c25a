// The recorder window while a link records at full speed: destroying it
// under the recording thread, and Qt's model tester on both lists while
// records arrive and the record limit clears the list. The window is never
// shown: Qt's raster painter fills on threads of its own pool, whose
// uninstrumented atomics ThreadSanitizer reports as races. Reading the
// cells reads what a paint would.

#include <QCoreApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <atomic>
#include <mutex>
#include <thread>

#include "RecorderWindowFixture.h"
#include "common/Watchdog.h"

namespace maplink {
namespace {

using namespace std::chrono_literals;

class RecorderWindowConcurrencyTest : public test::RecorderWindowFixture {
 protected:
  // The window without showing it: what showing does, then the timer runs.
  void OpenHidden() {
    m_Window.CreateForm();
    Form().SelectRecorder(-1);
    Form().ShowRecorderState();
  }
};

TEST_F(RecorderWindowConcurrencyTest, DestroyingTheWindowWhileTheLinkRecordsAtFullSpeed) {
  test::Watchdog watchdog(240s, "the recorder window destroyed 500 times under a recording link");
  m_Window.AddRecorder("link", 3, false);
  OneWayPackRec& recv = m_Manager.FindRecorder(3)->GetRecvRecorder();
  recv.SetEnable(true);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> recorded{0};
  std::jthread link([&] {
    while (!done.load(std::memory_order_relaxed)) {
      recv.RecordPack("\x01\x02\x03\x04");
      recorded.fetch_add(1, std::memory_order_relaxed);
    }
  });
  const auto stopLink = qScopeGuard([&] { done.store(true); });

  for (int round = 0; round < 500; ++round) {
    // A new window has no tabs; its first shows the recorder at position 0.
    m_Window.AddRecorder("round", 100 + round, true);
    OpenHidden();
    const uint64_t before = recorded.load();
    // The timer refreshes at least once with records the link stored.
    ASSERT_TRUE(test::WaitUntil([&] {
      QCoreApplication::processEvents();
      return recorded.load() > before && PackRows() > 0;
    }));
    PackCell(PackRows() - 1, PackListModel::kInfoColumn);
    m_Window.DestroyForm();
    ASSERT_EQ(m_Window.Form(), nullptr);
  }
  const uint64_t afterLast = recorded.load();
  EXPECT_TRUE(test::WaitUntil([&] { return recorded.load() > afterLast + 1000; }))
      << "recording goes on without the window";
}

TEST_F(RecorderWindowConcurrencyTest, ModelTesterFindsNoFaultWhileRecordsArriveAndTheLimitClears) {
  test::Watchdog watchdog(240s, "the model tester under a recording link");
  m_Window.AddRecorder("link", 3, true);
  OneWayPackRec& recv = m_Manager.FindRecorder(3)->GetRecvRecorder();
  recv.SetEnable(true);
  OpenHidden();
  WatchModels();

  // The tester compares the row before an insertion before and after it. A
  // clear by the recording thread in between changes that row without a
  // signal, which is how the list is meant to work (the row reads empty
  // until the next refresh); so the record that crosses the limit waits
  // while the display thread refreshes.
  std::mutex refreshing;
  // Records come in batches, each after a tick of the display thread, so
  // they arrive over many refreshes however fast either side is. Batches
  // are large: the tester reads every row after each change of the rows.
  constexpr size_t kBatch = 5000;
  constexpr size_t kPackets = OneWayPackRec::kMaxPacks + 2 * kBatch;
  std::atomic<int> ticks{0};
  std::atomic<bool> recorded{false};
  std::jthread link([&] {
    for (size_t packet = 1; packet <= kPackets; ++packet) {
      const std::string bytes(1 + packet % 16, static_cast<char>(packet));
      if (packet % OneWayPackRec::kMaxPacks == 1 && packet > 1) {
        const std::lock_guard quiet(refreshing);
        recv.RecordPack(bytes);
      } else {
        recv.RecordPack(bytes);
      }
      if (packet % kBatch == 0) {
        const int seen = ticks.load();
        EXPECT_TRUE(test::WaitUntil([&] { return ticks.load() > seen; }));
      }
    }
    recorded.store(true);
  });

  m_Answers.watchStrings = {QStringLiteral("07"), QStringLiteral("0A 0A"), QStringLiteral("1")};
  while (!recorded.load()) {
    {
      const std::lock_guard quiet(refreshing);
      QCoreApplication::processEvents();
    }
    const int rows = PackRows();
    for (int row = std::max(0, rows - 20); row < rows; ++row) {
      for (int column = 0; column < PackListModel::kColumnCount; ++column) PackCell(row, column);
    }
    // Now and then a watch string, a filter, a deletion: new lists and rows
    // moving in the watch list.
    const int tick = ticks.fetch_add(1) + 1;
    if (tick % 5 == 0) Find<QPushButton>("btAdd").click();
    if (tick % 7 == 0) Box("cbSelWatch").click();
    if (tick % 9 == 0) {
      WatchList().selectRow(0);
      Find<QPushButton>("btDel").click();
    }
    std::this_thread::sleep_for(1ms);
  }
  if (Box("cbSelWatch").isChecked()) Box("cbSelWatch").click();
  ASSERT_TRUE(WaitForPackRows(static_cast<int>(2 * kBatch)));
  EXPECT_EQ(PackCell(0, PackListModel::kSerialColumn), std::to_string(OneWayPackRec::kMaxPacks + 1));
  EXPECT_GE(ticks.load(), static_cast<int>(kPackets / kBatch));
}

}  // namespace
}  // namespace maplink
