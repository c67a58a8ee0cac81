// Polling with and without a deadline, on simulated time.
#include <gtest/gtest.h>

#include <vector>

#include "host/time.h"
#include "syncDoubles.h"
#include "vqkora/status/statusCodes.h"
#include "wyn/poller.h"
#include "wyn/session.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

typedef wyn::Poller<tTimeout<tTimeWasterSleep, tTimebasePrecise>, unsigned int> tPoller;

// A register that reads a scripted series of values (the last one repeats)
// and notes when each read happened.
struct FakeRegister {
  // Needs at least one entry, because read() takes the last index as size() - 1, which would wrap
  // around for an empty list.
  std::vector<unsigned int> values;
  std::vector<uint64_t> readsAt;
  // Zero-based index of the read that reports a failure; -1 matches no read.
  int64_t failOnRead = -1;

  unsigned int read() {
    // The time is noted before the index is computed, so size() - 1 is the index of the current
    // read and can't wrap.
    readsAt.push_back(host::nowNs());
    const size_t i = std::min(readsAt.size() - 1, values.size() - 1);
    return values[i];
  }
  unsigned int readWithStatus(tStatus& status) {
    // The size before the read is noted equals the index of this read: with failOnRead = 2 two
    // reads succeed and the third fails. The failing read is still noted and returns its value, so
    // it counts in readsAt.
    if (static_cast<int64_t>(readsAt.size()) == failOnRead) {
      VQ_SET_CODE(status, kStatusHardwareNotReady);
    }
    return read();
  }
  // Gaps between reads, in whole milliseconds.
  std::vector<uint64_t> gapsMs() const {
    std::vector<uint64_t> gaps;
    for (size_t i = 1; i < readsAt.size(); ++i) {
      // The division drops fractions, so small clock advances besides the sleeps don't disturb the
      // comparison as long as they stay below a millisecond.
      gaps.push_back((readsAt[i] - readsAt[i - 1]) / 1000000);
    }
    return gaps;
  }
};

// Delays are in microseconds. Eight reads leave seven gaps: 1000 doubles to 8000, and the next
// doubling, 16000, is held at 10000 from then on.
TEST(Poller, NoDeadlineWaitDoublesItsDelayUpToTheMaximum) {
  host::SimulatedTime sim;
  FakeRegister reg{{0, 0, 0, 0, 0, 0, 0, 5}};
  const tPoller poller(1000, 10000, -52007);
  tStatus status;
  poller.waitForValueNoStatus(reg, &FakeRegister::read, 1u, 1u, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(reg.gapsMs(), (std::vector<uint64_t>{1, 2, 4, 8, 10, 10, 10}));
}

// A deadline type that only notes the delays the poller waits out.
struct NotedDelay {
  // The poller constructs its delay objects itself, so the test can't hand them a list and shares
  // this pointer instead. It must be set before a wait that delays, since the constructor writes
  // through it.
  static std::vector<uint64_t>* delays;
  NotedDelay(uint64_t value, tTimeUnit) { delays->push_back(value); }
  // Returns at once, which lets the test use delays near the top of the 64-bit range.
  void wait() const {}
  bool isExpired() const { return false; }
};
std::vector<uint64_t>* NotedDelay::delays = nullptr;

TEST(Poller, DelayDoublesAndStopsAtTheMaximumExactly) {
  struct Case {
    uint64_t initial, maximum;
    std::vector<uint64_t> delays;
  };
  // The next delay must be the smaller of twice the last one and the maximum, without overflow.
  // From 2000 the steps are 4000 and then 4001 instead of 8000. Twice 2^63 would wrap to 0 in 64
  // bits, so the last row shows that the limit is applied before the doubling can overflow.
  const Case cases[] = {
      {1000, 10000, {1000, 2000, 4000, 8000, 10000}},
      // Twice 2000 is still below an odd maximum of 4001.
      {2000, 4001, {2000, 4000, 4001}},
      {3, 7, {3, 6, 7}},
      {uint64_t{1} << 63, UINT64_MAX, {uint64_t{1} << 63, UINT64_MAX, UINT64_MAX}},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> delays;
    NotedDelay::delays = &delays;
    // One zero for each expected delay, then a matching 1: a miss costs one delay, so the wait
    // ends exactly when the expected list is used up.
    FakeRegister reg{std::vector<unsigned int>(c.delays.size(), 0)};
    reg.values.push_back(1);
    const wyn::Poller<NotedDelay, unsigned int> poller(c.initial, c.maximum, -52007);
    tStatus status;
    poller.waitForValueNoStatus(reg, &FakeRegister::read, 1u, 1u, status);
    EXPECT_EQ(delays, c.delays) << c.initial << " up to " << c.maximum;
  }
}

// A maximum of 0 switches sleeping off even though the initial delay is 1000. The mask matters
// too: 0x13 & 0xF is 3 and matches, while 7 stays 7. The four reads must fit in 100 microseconds,
// a tenth of a single initial delay.
TEST(Poller, NoDeadlineWaitWithoutMaximumNeverSleeps) {
  host::SimulatedTime sim;
  FakeRegister reg{{7, 7, 7, 0x13}};
  const tPoller poller(1000, 0, -52007);
  tStatus status;
  poller.waitForValueNoStatus(reg, &FakeRegister::read, 0x3u, 0xFu, status);
  ASSERT_EQ(reg.readsAt.size(), 4u);
  EXPECT_LT(reg.readsAt.back() - reg.readsAt.front(), 1000u * 100);
}

// A status that already holds an error makes both calls return before the first read and keeps its
// code, so a chain of calls reports the first failure.
TEST(Poller, FailedStatusReadsNothing) {
  host::SimulatedTime sim;
  FakeRegister reg{{1}};
  const tPoller poller(1000, 10000, -52007);
  tStatus failed;
  failed.code = kStatusInvalidArgument;
  poller.waitForValueNoStatus(reg, &FakeRegister::read, 1u, 1u, failed);
  EXPECT_FALSE(poller.poll(reg, &FakeRegister::readWithStatus, 1u, 1u, 1000, true, 3, failed));
  EXPECT_TRUE(reg.readsAt.empty());
  EXPECT_EQ(failed.code, kStatusInvalidArgument);
}

TEST(Poller, ConditionsMatchTheMaskedValue) {
  struct Case {
    uint32_t condition;
    unsigned int value, mask, expected;
    bool holds;
  };
  // In these rows conditions 0 and 1 hold when all masked bits are set: 0xF6 & 0x06 is 0x06 and
  // holds, 0xF2 & 0x06 is 0x02 and doesn't. Condition 2 is the opposite, so one missing bit is
  // enough. Expected is ignored by these three; condition 3 compares it with the masked value, as
  // in 0xAB & 0x0F = 0xB.
  const Case cases[] = {
      {0, 0x3, 0x1, 0, true},   {0, 0x2, 0x3, 0, false},     {0, 0x1, 0x2, 0, false},
      {1, 0xF6, 0x06, 0, true}, {1, 0xF2, 0x06, 0, false},   {2, 0x2, 0x3, 0, true},
      {2, 0x3, 0x3, 0, false},  {2, 0x1, 0x2, 0, true},      {3, 0xAB, 0x0F, 0xB, true},
      {3, 0xAB, 0xFF, 0xB, false}, {3, 0xFFFFFFFF, 0xFFFFFFFF, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tPoller::holds(c.value, c.expected, c.mask, c.condition), c.holds)
        << c.condition << " " << c.value << " " << c.mask;
  }
}

TEST(Poller, UnknownConditionIsInvalidAndReadsNothing) {
  host::SimulatedTime sim;
  FakeRegister reg{{1}};
  const tPoller poller(0, 0, -52007);
  tStatus status;
  // Conditions run from 0 to 3, so 4 is the first value to be refused, and it is refused before
  // the register is touched.
  EXPECT_FALSE(poller.poll(reg, &FakeRegister::readWithStatus, 1u, 1u, 1000, true, 4, status));
  EXPECT_EQ(status.code, kStatusInvalidArgument);
  EXPECT_TRUE(reg.readsAt.empty());
}

// 160 ms, 20 ms between reads: reads at 0, 20, ..., 160 ms; the read that
// finds the deadline passed reports the time-out at once, with no last sleep.
TEST(Poller, DeadlinePollReadsOnceAfterTheDeadlineThenTimesOut) {
  host::SimulatedTime sim;
  FakeRegister reg{{0}};
  // Equal initial and maximum delays keep the interval constant at 20000 microseconds, so eight
  // sleeps fill the 160 ms and nine reads result.
  const tPoller poller(20000, 20000, static_cast<int32_t>(driverCode(0xbffa40b7)));
  tStatus status;
  const uint64_t start = host::nowNs();
  // Condition 0 waits for bit 31, which a register stuck at zero doesn't set; the expected value 0
  // plays no part.
  EXPECT_FALSE(poller.poll(reg, &FakeRegister::readWithStatus, 0u, 0x80000000u, 160000, true,
                           0, status));
  EXPECT_EQ(status.code, driverCode(0xbffa40b7));
  ASSERT_EQ(reg.readsAt.size(), 9u);
  EXPECT_EQ((reg.readsAt.back() - start) / 1000000, 160u);
  EXPECT_EQ((host::nowNs() - start) / 1000000, 160u);
}

// A poll can end by a match, a time-out, or a failing getter. The handler, when present, is called
// once on time-out and its status replaces the poller's own code. The getter failure at index 2
// stops after three reads, well before the deadline. Without a deadline the 5 is ignored, and the
// poll goes on to the thirteenth read.
TEST(Poller, DeadlinePollOutcomes) {
  host::SimulatedTime sim;
  struct Case {
    const char* name;
    std::vector<unsigned int> values;
    bool useTimeout;
    bool withHandler;
    int64_t failOnRead;
    bool result;
    int64_t code;
    size_t reads;
  };
  // Without sleeping, only the deadline checks move the clock, one quantum
  // each: a 5 us deadline (plus one tick) has passed at the sixth check, and
  // the read that follows it still counts.
  const Case cases[] = {
      {"match at once", {1}, true, false, -1, true, 0, 1},
      {"match on the read after the deadline", {0, 0, 0, 0, 0, 1}, true, false, -1, true, 0, 6},
      {"never", {0}, true, false, -1, false, -52007, 6},
      {"handler instead of code", {0}, true, true, -1, false, kStatusHardwareNotReady, 6},
      {"getter fails", {0}, true, false, 2, false, kStatusHardwareNotReady, 3},
      {"no deadline", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false, false, -1, true, 0, 13},
  };
  for (const Case& c : cases) {
    FakeRegister reg{c.values, {}, c.failOnRead};
    vqtest::RecordingTimeoutHandler handler(kStatusHardwareNotReady);
    const tPoller poller(0, 0, -52007, c.withHandler ? &handler : nullptr);
    tStatus status;
    EXPECT_EQ(poller.poll(reg, &FakeRegister::readWithStatus, 1u, 1u, 5, c.useTimeout, 3, status),
              c.result)
        << c.name;
    EXPECT_EQ(status.code, c.code) << c.name;
    EXPECT_EQ(reg.readsAt.size(), c.reads) << c.name;
    EXPECT_EQ(handler.calls, c.withHandler ? 1 : 0) << c.name;
  }
}

TEST(ResetCountedSession, ValidWhileTheCounterHoldsItsSnapshot) {
  uint32_t counter = 3;
  // The session keeps the counter's address and copies its value, 3, as the snapshot. The counter
  // must therefore outlive the session, and any later change to it is seen at the next check.
  wyn::ResetCountedSession session(&counter, static_cast<int32_t>(driverCode(0xbffa9179)));
  tStatus status;
  EXPECT_TRUE(session.isValid());
  EXPECT_TRUE(session.check(status));
  EXPECT_EQ(status.code, 0);
  counter = 4;
  EXPECT_FALSE(session.isValid());
  EXPECT_FALSE(session.check(status));
  EXPECT_EQ(status.code, driverCode(0xbffa9179));
  // Takes the current counter value, 4, as the new snapshot, which makes the session valid again.
  session.revalidate();
  EXPECT_TRUE(session.isValid());
  EXPECT_EQ(session.snapshot, 4u);
}

}  // namespace
