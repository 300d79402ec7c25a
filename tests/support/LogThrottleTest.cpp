#include "support/LogThrottle.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/ManualClock.h"

namespace maplink {
namespace {

// Offers one occurrence a millisecond for the given time and returns the
// folded counts of the lines written.
std::vector<uint32_t> Offer(LogThrottle& throttle, test::ManualClock& clock, uint32_t milliseconds) {
  std::vector<uint32_t> written;
  for (uint32_t i = 0; i < milliseconds; ++i) {
    uint32_t folded = 0;
    if (throttle.Admit(folded)) written.push_back(folded);
    clock.Advance(1);
  }
  return written;
}

TEST(LogThrottleTest, AFewLinesThenOneASecondCarryingWhatWasFolded) {
  test::ManualClock clock;
  LogThrottle throttle(3, 1000, clock);
  // 3 at once, then one a second after the last written, with the 999 held back.
  EXPECT_EQ(Offer(throttle, clock, 2500), (std::vector<uint32_t>{0, 0, 0, 999, 999}));
}

TEST(LogThrottleTest, AQuietIntervalStartsANewRun) {
  test::ManualClock clock;
  LogThrottle throttle(2, 1000, clock);
  EXPECT_EQ(Offer(throttle, clock, 5), (std::vector<uint32_t>{0, 0}));
  clock.Advance(1000);
  EXPECT_EQ(Offer(throttle, clock, 5), (std::vector<uint32_t>{3, 0})) << "the folded ones are told first";
}

TEST(LogThrottleTest, FoldedSuffixOnlyWhenSomethingWasFolded) {
  EXPECT_EQ(FoldedSuffix(0), "");
  EXPECT_EQ(FoldedSuffix(12), " (12 more folded)");
}

TEST(LogThrottleTest, TheClocksWrapDoesNotSilenceIt) {
  test::ManualClock clock(0xFFFFFF00u);
  LogThrottle throttle(1, 1000, clock);
  EXPECT_EQ(Offer(throttle, clock, 2100), (std::vector<uint32_t>{0, 999, 999}));
}

}  // namespace
}  // namespace maplink
