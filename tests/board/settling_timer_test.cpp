// The settling timer on simulated time: deadlines only move later, are
// compared in whole milliseconds, and destroying an armed timer does not
// wait.
#include <gtest/gtest.h>

#include "host/time.h"
#include "source/utilities/SettlingTimer.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {
namespace {

using vqzorvikkbd::SettlingTimer;

// Nanoseconds in a millisecond, since host::nowNs counts in nanoseconds.
constexpr uint64_t kMs = 1000000;

class SettlingTimerTest : public ::testing::Test {
 protected:
  // Simulated time a wait takes, in ns.
  uint64_t waitNs(SettlingTimer& timer) {
    const uint64_t start = host::nowNs();
    timer.waitUntilSettled();
    return host::nowNs() - start;
  }
  host::SimulatedTime time_;
};

TEST_F(SettlingTimerTest, NewAndZeroTimesDoNotArm) {
  SettlingTimer timer;
  EXPECT_LT(waitNs(timer), kMs);
  timer.addSettlingTime(0);
  EXPECT_FALSE(timer.isArmed());
  EXPECT_LT(waitNs(timer), kMs);
}

// The later of the old deadline and now plus the added time wins: 3 + 5 = 8 leaves 10 standing,
// while 3 + 20 = 23 replaces it.
TEST_F(SettlingTimerTest, DeadlinesOnlyMoveLater) {
  struct Step {
    uint64_t atMs;   // since the first addition
    uint32_t addMs;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    uint64_t deadlineMs;   // since the first addition
  } cases[] = {
      {"shorterKeeps", {{0, 10}, {3, 5}}, 10},
      {"longerMoves", {{0, 10}, {3, 20}}, 23},
      {"zeroOnArmedKeeps", {{0, 10}, {4, 0}}, 10},
      {"afterDeadlineRearms", {{0, 5}, {8, 5}}, 13},
      {"twoMsLaterRearms", {{0, 5}, {2, 5}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettlingTimer timer;
    const uint64_t origin = host::nowNs();
    for (const Step& s : c.steps) {
      // Measured from the origin and not from the previous step, so that sleeping too long once
      // does not shift the later steps.
      const uint64_t at = origin + s.atMs * kMs;
      const uint64_t now = host::nowNs();
      // The sleep takes microseconds. The comparison also keeps the unsigned subtraction from
      // wrapping when the step's time has already passed.
      if (now < at) nVQKIX250_sleepTimeout(static_cast<uint32_t>((at - now) / 1000));
      timer.addSettlingTime(s.addMs);
    }
    timer.waitUntilSettled();
    const uint64_t ended = host::nowNs() - origin;
    EXPECT_GE(ended, c.deadlineMs * kMs);
    // Leaves 1.5 ms for rounding and the sleep itself. Without an upper bound, a deadline moved
    // too far would go unnoticed.
    EXPECT_LT(ended, (c.deadlineMs + 1) * kMs + kMs / 2);
  }
}

TEST_F(SettlingTimerTest, AdditionsUnderAMillisecondApartCompareTruncated) {
  SettlingTimer timer;
  const uint64_t origin = host::nowNs();
  timer.addSettlingTime(5);
  nVQKIX250_sleepTimeout(600);   // 0.6 ms: elapsed counts as 0, remaining as 5
  timer.addSettlingTime(5);
  timer.waitUntilSettled();
  // Compared exactly, the second addition would move the deadline to 5.6 ms. In whole milliseconds
  // 5 is not more than the remaining 5, so it stays at 5, and the limit of 5.5 ms tells the two
  // apart.
  EXPECT_LT(host::nowNs() - origin, 5 * kMs + kMs / 2);
}

TEST_F(SettlingTimerTest, ASecondWaitReturnsAtOnce) {
  SettlingTimer timer;
  timer.addSettlingTime(20);
  EXPECT_GE(waitNs(timer), 20 * kMs);
  // Waiting disarms the timer, which is why the next wait has nothing left to wait for.
  EXPECT_FALSE(timer.isArmed());
  EXPECT_LT(waitNs(timer), kMs);
}

TEST_F(SettlingTimerTest, DestroyingAnArmedTimerDoesNotWait) {
  const uint64_t start = host::nowNs();
  {
    // The inner scope runs the destructor before the clock is read again.
    SettlingTimer timer;
    timer.addSettlingTime(1000);
  }
  EXPECT_LT(host::nowNs() - start, kMs);
}

}  // namespace
}  // namespace vqtest
