// Races on first use (the single-instance creation and the first load of the
// logging library) and on a log throttle shared by many threads.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "support/LogBinding.h"
#include "support/LogThrottle.h"
#include "support/ResGuard.h"

namespace maplink {
namespace {

std::atomic<int> g_Constructed{0};

struct Expensive {
  Expensive() { g_Constructed.fetch_add(1); }
};

TEST(LazyInstanceTest, ThreadsRacingTheFirstCallCreateOneInstance) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<Expensive*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[static_cast<size_t>(i)] = SingletonEx::LazyInstance<Expensive>::Instance();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(g_Constructed.load(), 1);
  for (Expensive* instance : seen) EXPECT_EQ(instance, seen[0]);
}

TEST(LogBindingConcurrencyTest, FirstLogsFromFourThreadsLoadOnceAndAllLinesArriveWhole) {
  const auto folder = std::filesystem::temp_directory_path() / ("maplink-log-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  setenv("QUILLET_LOG_DIR", folder.c_str(), 1);
  setenv("QUILLET_LOG_NAME", "binding.log", 1);

  std::atomic<int> loads{0};
  LogBinding binding(REAL_QUILLET_PATH, [&](const std::string& name) {
    loads.fetch_add(1);
    return platform::DynamicLibrary::Open(name);
  });

  constexpr int kThreads = 4;
  constexpr int kLinesEach = 2000;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kLinesEach; ++i) {
        binding.GetLogger()->LogInfo("writer %d line %d %s", t, i, "payload-payload-payload-payload");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  binding.GetLogger()->Flush();
  EXPECT_EQ(loads.load(), 1);

  std::ifstream file(folder / "binding.log");
  std::set<std::string> found;
  std::string line;
  while (std::getline(file, line)) {
    const auto at = line.find("writer ");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_NE(line.find("[info]"), std::string::npos) << line;
    EXPECT_NE(line.find("[tid "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 31), "payload-payload-payload-payload") << "torn line: " << line;
    found.insert(line.substr(at));
  }
  EXPECT_EQ(found.size(), static_cast<size_t>(kThreads * kLinesEach));
  std::filesystem::remove_all(folder);
}

// A clock that moves one millisecond every time it is read, except that
// every seventh reading lags 5 ms behind: readings that reach the throttle
// out of order, as those of racing threads do.
class RacingReadsClock final : public platform::Clock {
 public:
  uint32_t NowMs() const override {
    const uint32_t reading = m_Reads.fetch_add(1) + 100;
    return reading % 7 == 0 ? reading - 5 : reading;
  }

 private:
  mutable std::atomic<uint32_t> m_Reads{0};
};

TEST(LogThrottleConcurrencyTest, EightThreadsGetAtMostOneLineAnIntervalAndEveryOccurrenceIsCounted) {
  constexpr int kThreads = 8;
  constexpr uint32_t kOffersEach = 5000;
  constexpr uint32_t kBurst = 3;
  constexpr uint32_t kIntervalMs = 1000;
  RacingReadsClock clock;
  LogThrottle throttle(kBurst, kIntervalMs, clock);
  std::latch start(kThreads);
  std::atomic<uint32_t> written{0};
  std::atomic<uint32_t> folded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (uint32_t offer = 0; offer < kOffersEach; ++offer) {
        uint32_t foldedIntoLine = 0;
        if (!throttle.Admit(foldedIntoLine)) continue;
        written.fetch_add(1);
        folded.fetch_add(foldedIntoLine);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The clock has run about one millisecond per offer: one line an interval
  // after the first burst, and no new burst in a run that never went quiet.
  const uint32_t offers = kThreads * kOffersEach;
  EXPECT_LE(written.load(), kBurst + offers / kIntervalMs + 1);
  // What the lines carry is what was held back, except the last interval's.
  EXPECT_LE(written.load() + folded.load(), offers);
  EXPECT_GE(written.load() + folded.load() + kIntervalMs, offers);
}

}  // namespace
}  // namespace maplink
