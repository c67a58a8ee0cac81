// Unit conversion, both timebases, deadlines, the wasters and the time of
// day, on simulated time.
#include <gtest/gtest.h>

#include "host/time.h"
#include "vqkora/time/tTimebase.h"
#include "vqkora/time/tTimeout.h"

using namespace vqzorvikkbd::nVQKORA000;

namespace {

TEST(TimeUnits, ConversionMovesOneUnitAtATime) {
  struct Case {
    uint64_t value;
    tTimeUnit from, to;
    uint64_t expected;
  };
  const Case cases[] = {
      {90, kSecond, kMinute, 1},
      {1500, kMicrosecond, kMillisecond, 1},
      {2, kHour, kSecond, 7200},
      {25, kNanosecond, kMicrosecond, 0},
      {2000, kNanosecond, kMicrosecond, 2},
      {3, kHour, kNanosecond, 10800000000000ull},
      {59999999999ull, kNanosecond, kMinute, 0},   // truncates at every step
      {7, kMillisecond, kMillisecond, 7},
      // Too large for nanoseconds: the longest time, not a wrapped short one.
      {UINT64_MAX / 1000, kHour, kNanosecond, UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertTime(c.value, c.from, c.to), c.expected)
        << c.value << " " << c.from << "->" << c.to;
  }
}

TEST(Timebases, PreciseCountsNanosecondsAndEfficientCountsTimerTicks) {
  host::SimulatedTime sim;
  initializeTimebases();
  EXPECT_EQ(tTimebasePrecise::getTick(), 1u);
  EXPECT_EQ(tTimebaseEfficient::getTick(), host::kTimerIntervalUs);
  // Every read moves simulated time one quantum; the read sees the new time.
  const uint64_t precise = tTimebasePrecise::getTime();
  EXPECT_EQ(precise, host::nowNs());
  EXPECT_EQ(tTimebasePrecise::getTimerCount(), precise + host::kQuantumNs);
  nVQKIX250_sleepTimeout(1500);
  const uint64_t count = tTimebaseEfficient::getCount();
  EXPECT_EQ(count, host::nowNs() / 1000 / host::kTimerIntervalUs);
  EXPECT_EQ(tTimebaseEfficient::getTime() % host::kTimerIntervalUs, 0u);
  EXPECT_EQ(tTimebaseEfficient::getTime() / host::kTimerIntervalUs, count);
}

TEST(Timeouts, DurationGainsOneTickUnlessThatOverflows) {
  host::SimulatedTime sim;
  struct Case {
    uint64_t value;
    tTimeUnit unit;
    uint64_t precise, efficient;
  };
  const Case cases[] = {
      {25, kNanosecond, 26, 0 + host::kTimerIntervalUs},
      {2000, kNanosecond, 2001, 2 + host::kTimerIntervalUs},
      {1, kSecond, 1000000001, 1000000 + host::kTimerIntervalUs},
      {UINT64_MAX, kNanosecond, UINT64_MAX, UINT64_MAX / 1000 + host::kTimerIntervalUs},
      {UINT64_MAX, kMicrosecond, UINT64_MAX, UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((tTimeout<tTimeWasterSpin, tTimebasePrecise>(c.value, c.unit).getDuration()),
              c.precise)
        << c.value;
    EXPECT_EQ((tTimeout<tTimeWasterSpin, tTimebaseEfficient>(c.value, c.unit).getDuration()),
              c.efficient)
        << c.value;
  }
}

TEST(Timeouts, BusyWaitSpinsPastTheDeadlineOnTheTimerCount) {
  host::SimulatedTime sim;
  // 25 ns on the efficient timebase is 0 us plus one timer interval: the
  // wait ends only once the timer count has moved on.
  const uint64_t startCount = nVQKIX110_getTimerCount();
  const uint64_t start = host::nowNs();
  busyWait<tTimebaseEfficient>(25, kNanosecond);
  EXPECT_GE(nVQKIX110_getTimerCount(), startCount + 1);
  const uint64_t spent = host::nowNs() - start;
  EXPECT_LE(spent, host::kTimerIntervalUs * 1000ull + 10 * host::kQuantumNs);
}

TEST(Timeouts, SleepWasterSleepsWholeMillisecondsThenShortSleeps) {
  host::SimulatedTime sim;
  struct Case {
    uint64_t value;
    tTimeUnit unit;
  };
  // Two hours do not fit one kernel sleep of u32 microseconds.
  const Case cases[] = {
      {10, kMillisecond}, {1500, kMicrosecond}, {0, kSecond}, {3, kMinute}, {2, kHour}};
  for (const Case& c : cases) {
    const uint64_t wanted = convertTime(c.value, c.unit, kNanosecond);
    const uint64_t start = host::nowNs();
    sleepFor<tTimebasePrecise>(c.value, c.unit);
    const uint64_t spent = host::nowNs() - start;
    EXPECT_GE(spent, wanted) << c.value;
    // Only clock reads and zero sleeps add to it, one quantum each.
    EXPECT_LE(spent, wanted + 4 * host::kQuantumNs) << c.value;
  }
}

TEST(Timeouts, RemainingAndElapsedFollowTheTimebase) {
  host::SimulatedTime sim;
  const tTimeout<tTimeWasterSleep, tTimebasePrecise> deadline(5, kMillisecond);
  EXPECT_FALSE(deadline.isExpired());
  nVQKIX250_sleepTimeout(2000);
  EXPECT_EQ(deadline.getElapsed(kMillisecond), 2u);
  EXPECT_EQ(deadline.getRemaining(kMillisecond), 2u);   // 3 ms less a few reads
  nVQKIX250_sleepTimeout(3000);
  EXPECT_TRUE(deadline.isExpired());
  EXPECT_EQ(deadline.getRemaining(), 0u);
}

TEST(TimeOfDay, SecondsSince1904AndBinaryFraction) {
  host::SimulatedTime sim;
  nVQKIX250_sleepTimeout(2250000);   // 2.25 s after the simulated start
  const tTimeOfDay now = getTimeOfDay();
  EXPECT_EQ(now.seconds, host::kSimulatedEpochSeconds + 2082844800ull + 2);
  EXPECT_EQ(now.fraction, 250000ull * 18446744073709ull);
}

}  // namespace
