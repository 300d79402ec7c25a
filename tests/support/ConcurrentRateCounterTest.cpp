/*
 * Checks ConcurrentRateCounter against SecCounter on one manual clock. Scripts of events, clock
 * moves and rate reads are replayed on both counters, and every read must agree. Events added from
 * several threads at once must all show in the rate. The scripts cover a fresh counter, a partial
 * interval, a long quiet spell, a read before any event, the 32-bit tick wrapping, and events on
 * the tick where an interval closes.
 */
#include "support/ConcurrentRateCounter.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "common/ManualClock.h"
#include "support/SecCounter.h"

namespace maplink {
namespace {

// One step of a script: an event, the clock moved, or a rate read.
struct Step {
  // Only Advance reads amount, passing it to the clock; Event and Rate leave it at 0.
  enum Kind { Event, Advance, Rate } kind;
  uint32_t amount = 0;
};

struct Script {
  const char* name;
  uint32_t start;
  std::vector<Step> steps;
};

std::vector<Step> Repeat(std::vector<Step> steps, int times) {
  std::vector<Step> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), steps.begin(), steps.end());
  return all;
}

std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Every rate the single-threaded counter answers, the concurrent one answers
// too, on the same clock.
TEST(ConcurrentRateCounterTest, AnswersAsTheSingleThreadedCounterDoes) {
  const Step event{Step::Event};
  const Step rate{Step::Rate};
  // The wrap script starts 256 ticks before the 32-bit tick rolls over, so its advance of 1500
  // lands past zero.
  const Script scripts[] = {
      {"new counter", 1000, {rate}},
      {"events 50 ms apart over several windows", 1000,
       Repeat({event, {Step::Advance, 50}, rate}, 70)},
      {"less than a whole interval", 1000, Join({{event, event}, {{Step::Advance, 999}, rate}})},
      {"a long quiet spell", 1000, Join({Repeat({event}, 21), {{Step::Advance, 5000}, rate, rate}})},
      {"the first call is a rate read", 1000, Join({{rate}, Repeat({event}, 9), {{Step::Advance, 1000}, rate}})},
      {"the tick wraps", 0xFFFFFF00u, Join({Repeat({event}, 31), {{Step::Advance, 1500}, rate}})},
      {"events at the closing tick", 1000,
       Join({{event, {Step::Advance, 1000}}, Repeat({event}, 3), {rate, {Step::Advance, 1000}, rate}})},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    test::ManualClock clock(script.start);
    SecCounter reference(1000, clock);
    ConcurrentRateCounter counter(1000, clock);
    int rates = 0;
    for (const Step& step : script.steps) {
      switch (step.kind) {
        case Step::Event:
          // The reference takes each event as an AddBytes call of 32 and the counter as one
          // AddEvent; the rate reads require both to answer the same.
          reference.AddBytes(32);
          counter.AddEvent();
          break;
        case Step::Advance:
          clock.Advance(step.amount);
          break;
        case Step::Rate:
          ASSERT_EQ(counter.GetRate(), reference.GetRate()) << "rate read " << rates;
          ++rates;
          break;
      }
    }
  }
}

TEST(ConcurrentRateCounterTest, EventsFromManyThreadsAreAllCounted) {
  constexpr int kThreads = 4;
  constexpr int kEvents = 20000;
  test::ManualClock clock(1000);
  ConcurrentRateCounter counter(1000, clock);
  EXPECT_EQ(counter.GetRate(), 0);  // opens the window
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kEvents; ++i) counter.AddEvent();
    });
  }
  for (std::thread& thread : threads) thread.join();
  clock.Advance(2000);
  // The 80000 events from four threads, counted over the 2000 ticks the clock moved, give 40000,
  // so no event was lost.
  EXPECT_EQ(counter.GetRate(), kThreads * kEvents / 2);
}

}  // namespace
}  // namespace maplink
