// The recorder window's timer tick while a link records 100,000 packets of
// 1 KiB a second into the direction it shows, which already holds 70,000
// of them and grows toward its 100,000 limit: the display thread's time per tick (refresh and
// paint), and the longest RecordPack the recording thread meets, beside
// the same recording with no window (the baseline).
//
// Each iteration is one tick: the recording thread records for 10 ms, then
// the display thread runs its events once (the timer's refresh and the
// repaint it causes), which alone is timed. The CPU column is the display
// thread's CPU time per tick (the figure to compare with the tick's 10 ms);
// args: filter mode, window width, window height.
//   bench_recorder_window --benchmark_filter=TimerTick

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "recorder/PackRecorderManager.h"
#include "ui/PackRecorderWindow.h"

namespace maplink {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kRecordsPerSecond = 100000;
constexpr size_t kRecordBytes = 1024;
constexpr int kTicks = 20;
constexpr auto kTick = std::chrono::milliseconds(10);
constexpr size_t kRecordsBefore = 70000;
// The recording stops short of the limit: the clear there is the
// recorder's own cost, not the window's (bench_recorder measures it).
constexpr int64_t kRecordBudget = OneWayPackRec::kMaxPacks - kRecordsBefore - 1;

QApplication& Application() {
  static char name[] = "bench_recorder_window";
  static char* argv[] = {name, nullptr};
  static int argc = 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: at exit Qt's own globals may already be gone.
  static QApplication* const application = new QApplication(argc, argv);
  return *application;
}

std::string Packet(size_t serial) {
  std::string bytes(kRecordBytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(serial * 13 + i * 7);
  return bytes;
}

// Records at a steady kRecordsPerSecond while it lives, keeping the longest
// RecordPack.
class PacedRecorder {
 public:
  explicit PacedRecorder(OneWayPackRec& direction)
      : m_Direction(direction), m_Thread([this] { Run(); }) {}
  ~PacedRecorder() {
    m_Stop.store(true);
    m_Thread.join();
  }
  int64_t Recorded() const { return m_Recorded.load(); }
  double LongestRecordMicroseconds() const { return static_cast<double>(m_LongestNs.load()) / 1000.0; }

 private:
  void Run() {
    const auto start = Clock::now();
    int64_t recorded = 0;
    while (!m_Stop.load(std::memory_order_relaxed)) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      const int64_t due = std::min(elapsed * kRecordsPerSecond / 1000000, kRecordBudget);
      for (; recorded < due; ++recorded) {
        const std::string& bytes = m_Packets[static_cast<size_t>(recorded) % kPacketKinds];
        const auto before = Clock::now();
        m_Direction.RecordPack(bytes);
        const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count();
        if (took > m_LongestNs.load(std::memory_order_relaxed)) m_LongestNs.store(took, std::memory_order_relaxed);
      }
      m_Recorded.store(recorded);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  static constexpr size_t kPacketKinds = 16;
  OneWayPackRec& m_Direction;
  const std::vector<std::string> m_Packets = [] {
    std::vector<std::string> packets;
    for (size_t kind = 0; kind < kPacketKinds; ++kind) packets.push_back(Packet(kind));
    return packets;
  }();
  std::atomic<bool> m_Stop{false};
  std::atomic<int64_t> m_LongestNs{0};
  std::atomic<int64_t> m_Recorded{0};
  std::thread m_Thread;
};

void FillAndFilter(OneWayPackRec& direction, WatchFilterMode mode) {
  direction.SetEnable(true);
  for (size_t i = 0; i < kRecordsBefore; ++i) direction.RecordPack(Packet(i % 16));
  direction.AddWatch("AB CD EF 01");
  direction.AddWatch("FF 00 11");
  direction.SetFilterMode(mode);
}

// state.range(0): the filter mode shown; range(1) × range(2): the window's size.
void BM_TimerTickWhileRecording(benchmark::State& state) {
  Application();
  PackRecorderManager manager;
  PackRecorderWindow window(manager, [] { return std::unique_ptr<RecorderDialogs>(); });
  window.AddRecorder("link", 3, true);
  OneWayPackRec& direction = manager.GetRecorderAt(0)->GetRecvRecorder();
  FillAndFilter(direction, static_cast<WatchFilterMode>(state.range(0)));
  window.ShowForm();
  window.Form()->resize(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  QApplication::processEvents();

  double longestTickMs = 0;
  {
    PacedRecorder link(direction);
    for (auto _ : state) {
      std::this_thread::sleep_for(kTick);
      const auto before = Clock::now();
      QApplication::processEvents();
      const double took = std::chrono::duration<double>(Clock::now() - before).count();
      state.SetIterationTime(took);
      if (took * 1000 > longestTickMs) longestTickMs = took * 1000;
    }
    state.counters["record_max_us"] = link.LongestRecordMicroseconds();
    state.counters["records_per_tick"] = static_cast<double>(link.Recorded()) / kTicks;
  }
  state.counters["tick_max_ms"] = longestTickMs;
  state.counters["rows_at_end"] = direction.GetPackCount();
  window.DestroyForm();
}
BENCHMARK(BM_TimerTickWhileRecording)
    ->Args({wfNone, 520, 464})
    ->Args({wfHideMatch, 520, 464})
    ->Args({wfNone, 1400, 900})
    ->Args({wfHideMatch, 1400, 900})
    ->Iterations(kTicks)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The baseline: the same recording with no window reading the direction.
void BM_RecordingWithoutWindow(benchmark::State& state) {
  OneWayPackRec direction;
  FillAndFilter(direction, wfNone);
  PacedRecorder link(direction);
  for (auto _ : state) std::this_thread::sleep_for(kTick);
  state.counters["record_max_us"] = link.LongestRecordMicroseconds();
}
BENCHMARK(BM_RecordingWithoutWindow)->Iterations(kTicks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace maplink
