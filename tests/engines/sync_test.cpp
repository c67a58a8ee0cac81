// Brev synchronisation and time-to-digital measurements, on one board and
// on two boards sharing a backplane.
#include <gtest/gtest.h>

#include <vector>

#include "engineRig.h"
#include "host/violations.h"

namespace {

using host::EngineLayout;
using nVQKORAS100::tStatus;
using vqtest::BlockAccess;
using vqtest::EngineRig;
using vqtest::Rd;
using vqtest::Wr;
using vqzorvikkbd::BrevSynchronizer;
using vqzorvikkbdtypes::tFixedPointValue;

using SyncTest = vqtest::EngineTest;

// Checks Brev configuration, period adjustment, sync pulses and time measurements through the
// access log, the block models and the host clock. Board brings up one channel, joined to a shared
// backplane if one is given, and marks the log afterwards so that bring-up stays out of the
// comparisons. A measurement needs the TDC enabled, then a pulse, then a fetch that polls until
// done or timed out. The last test closes the loop, turning measured differences into adjustments
// until two boards agree.
struct Board {
  explicit Board(host::Backplane* plane = nullptr) : r(EngineLayout::oneChannel(), plane) {
    EXPECT_EQ(r.bringUp(), 0);
    tStatus s;
    sync = r.engines->getBrevSync(0, s);
    EXPECT_NE(sync, nullptr);
    from = r.mark();
  }
  // Returns reads as well as writes and leaves the mark where it is, so several blocks can be
  // checked over the same stretch. A test calls next() to start a new one.
  std::vector<BlockAccess> since(uint16_t uid) {
    auto out = r.accesses(uid, 0, from);
    return out;
  }
  void next() { from = r.mark(); }
  EngineRig r;
  BrevSynchronizer* sync = nullptr;
  uint64_t from = 0;
};

TEST_F(SyncTest, ConfigureBrevWritesOnlyOnAChange) {
  Board b;
  tStatus s;
  // configurationHigh is the upper word (bits 32-63), configurationLow the lower.
  b.sync->configureBrev(0x11112222, 0x33334444, s);
  // Register 0 is cleared before the new value goes to register 2 and set again after it, so the
  // value changes only while the block is disabled.
  const std::vector<BlockAccess> first = {Wr(0, 0), Wr(1, 1), Wr(2, 0x1111222233334444ull), Wr(0, 1)};
  EXPECT_EQ(b.since(701), first);
  b.next();
  b.sync->configureBrev(0x11112222, 0x33334444, s);
  EXPECT_TRUE(b.since(701).empty());
  // A change in the lower word alone repeats the whole sequence, with the upper word unchanged.
  b.sync->configureBrev(0x11112222, 5, s);
  EXPECT_EQ(b.since(701),
            (std::vector<BlockAccess>{Wr(0, 0), Wr(1, 1), Wr(2, 0x1111222200000005ull), Wr(0, 1)}));
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_TRUE(b.r.fpga.brev(0).enabled());
}

TEST_F(SyncTest, PeriodAdjustmentArguments) {
  Board b;
  for (int32_t timeout : {-1, 0, 1000}) {
    tStatus s;
    // An adjustment of 0 succeeds without touching the block, whatever the accepted time-out, even
    // with no limit at all.
    b.sync->writeBrevTimebasePeriodAdjustment(0, timeout, s);
    EXPECT_EQ(s.getCode(), 0);
  }
  tStatus s;
  // -1 is the lowest time-out accepted. -2 fails even for an adjustment of 0, so the time-out is
  // checked before the shortcut for 0.
  b.sync->writeBrevTimebasePeriodAdjustment(0, -2, s);
  EXPECT_EQ(s.getCode(), -52005);
  tStatus t;
  b.sync->writeBrevTimebasePeriodAdjustment(7, -2, t);
  EXPECT_EQ(t.getCode(), -52005);
  EXPECT_TRUE(b.since(701).empty());
}

TEST_F(SyncTest, PeriodAdjustmentWaits) {
  struct Case {
    // An empty value means that the done bit never comes, which leaves the time-out to end the
    // wait.
    std::optional<uint64_t> doneAfterNs;
    // 2147484 ms is 2147484000 microseconds, just past the 32-bit limit of 2147483647. Wrapped it
    // would be -2147483296, a deadline already gone.
    int32_t timeoutMs;
    int64_t code;
  };
  const Case cases[] = {
      {0, 0, 0},
      {5 * host::kOneMsNs, 10, 0},
      // -1: no limit, however late the done bit comes.
      {50 * host::kOneMsNs, -1, 0},
      {std::nullopt, 10, -52007},
      // Past the 32-bit microsecond product (which would wrap negative and
      // end after one read): 64 bits, the wait goes on.
      {2 * host::kOneMsNs, 2147484, 0},
      {2 * host::kOneMsNs, 0x7FFFFFFF, 0},
  };
  for (const Case& c : cases) {
    Board b;
    b.r.fpga.brev(0).adjustDoneAfterNs = c.doneAfterNs;
    const uint64_t start = host::nowNs();
    tStatus s;
    b.sync->writeBrevTimebasePeriodAdjustment(-3, c.timeoutMs, s);
    EXPECT_EQ(s.getCode(), c.code);
    const auto got = b.since(701);
    // At least the value, the start bit and one read of the done register.
    ASSERT_GE(got.size(), 3u);
    // -3 goes out as a 32-bit word, 0xFFFFFFFD, and is not sign-extended into the upper half of
    // the register.
    EXPECT_EQ(got[0], Wr(3, 0xFFFFFFFDull));
    EXPECT_EQ(got[1], Wr(4, 1));
    // The phase has moved in the timed-out case too: a time-out reports that the done bit was not
    // seen, and does not undo the adjustment.
    EXPECT_EQ(b.r.fpga.brev(0).phase, -3);
    if (c.code == 0 && c.doneAfterNs) {
      // A successful wait may not return before the model sets the done bit.
      EXPECT_GE(host::nowNs() - start, *c.doneAfterNs);
    }
    if (c.code != 0) {
      // One read follows the deadline, the one before it came before it.
      const auto log = b.r.rig.model.log();
      const auto times = b.r.rig.model.logTimesNs();
      std::vector<uint64_t> reads;
      for (uint64_t i = b.from; i < log.size(); ++i) {
        if (log[i].read && log[i].address == b.r.fpga.baseOf(701, 0) + 5) reads.push_back(times[i]);
      }
      // The comparison below indexes the last two reads.
      ASSERT_GE(reads.size(), 2u);
      const uint64_t deadline = start + c.timeoutMs * host::kOneMsNs;
      EXPECT_GE(reads.back(), deadline);
      EXPECT_LT(reads[reads.size() - 2], deadline);
    }
  }
}

TEST_F(SyncTest, SyncPulses) {
  Board b;
  tStatus s;
  b.sync->sendSyncPulse(s);
  b.sync->sendSyncPulse(s);
  // Unlike an unchanged configuration, a second pulse is written again although the value is the
  // same.
  EXPECT_EQ(b.since(702), (std::vector<BlockAccess>{Wr(0, 1), Wr(0, 1)}));
  EXPECT_EQ(b.r.fpga.syncPulse(0).pulses(), 2u);
  // A failed pulse write leaves the pulse pending: the next one writes again.
  b.next();
  b.r.rig.model.failInstruction(b.r.rig.model.issuedCount() + 1, 0);
  tStatus f;
  b.sync->sendSyncPulse(f);
  EXPECT_LT(f.getCode(), 0);
  tStatus recover;
  b.r.port->recover(recover);
  b.sync->sendSyncPulse(recover);
  EXPECT_EQ(recover.getCode(), 0);
  // The failed write is in the log as well, so the two entries are the failure and the retry.
  EXPECT_EQ(b.since(702), (std::vector<BlockAccess>{Wr(0, 1), Wr(0, 1)}));
}

TEST_F(SyncTest, FetchingAMeasurement) {
  struct Case {
    const char* name;
    bool neverDone;
    // Number of reads that still find the measurement not done: with 3, the fourth read ends the
    // polling.
    uint64_t afterReads;
    // A done register of 0x100000001 must count as done despite the bit set above the low word.
    bool wide;
    int32_t timeoutMs;
    int64_t code;
  };
  const Case cases[] = {
      {"ready, time-out 0", false, 0, false, 0, 0},
      {"done as 0x100000001", false, 0, true, 0, 0},
      {"done from the fourth read", false, 3, false, 5, 0},
      {"never", true, 0, false, 2, -52007},
      {"negative time-out", false, 0, false, -1, -52005},
  };
  for (const Case& c : cases) {
    Board b;
    host::TdcBlockModel& tdc = b.r.fpga.tdc(0);
    tdc.neverDone = c.neverDone;
    tdc.doneAfterReads = c.afterReads;
    tdc.doneAsWide = c.wide;
    tStatus s;
    b.sync->enableTdc(s);
    EXPECT_EQ(b.since(108), (std::vector<BlockAccess>{Wr(1, 1), Wr(1, 0), Wr(0, 1), Wr(0, 0)}));
    b.r.fpga.brev(0).phase = 100;
    b.sync->sendSyncPulse(s);
    b.next();
    if (c.neverDone) b.r.rig.model.setCompletion(0, vqtest::kSlowPortNs);
    // Starting values that no successful fetch is expected to leave behind, so the checks below
    // can tell an output that was written from one left alone.
    tFixedPointValue first{7, {}}, second{7, {}};
    uint64_t third = 99;
    b.sync->fetchSyncMeasurement(c.timeoutMs, &first, &second, &third, s);
    EXPECT_EQ(s.getCode(), c.code) << c.name;
    const auto got = b.since(108);
    // A negative time-out is refused before the block is read, so its log stays empty.
    if (c.code == -52005) {
      EXPECT_TRUE(got.empty()) << c.name;
      continue;
    }
    if (c.code != 0) {
      // On a time-out the third output is cleared while the first keeps its starting 7.
      EXPECT_EQ(third, 0u);
      EXPECT_EQ(first.raw, 7u);
      vqtest::expectALastReadPastTheDeadline(b.r.readTimes(108, 0, 2, b.from),
                                             c.timeoutMs * host::kOneMsNs);
      continue;
    }
    // The polls, three value reads and two clearing writes: for afterReads = 3 that is 4 + 3 + 2 =
    // 9 accesses.
    EXPECT_EQ(got.size(), c.afterReads + 1 + 3 + 2) << c.name;
    ASSERT_GE(got.size(), 5u) << c.name;
    EXPECT_EQ(std::vector<BlockAccess>(got.end() - 5, got.end()),
              (std::vector<BlockAccess>{Rd(3), Rd(4), Rd(5), Wr(0, 1), Wr(0, 0)}));
    EXPECT_EQ(first.raw, second.raw);   // the pulse came from this board
    EXPECT_EQ(first.format.wordLength, 36);
    // 7 of the 36 bits are integer bits, which leaves 29 for the fraction.
    EXPECT_EQ(first.format.integerWordLength, 7);
    EXPECT_EQ(third, 1u);
    EXPECT_FALSE(tdc.ready());   // cleared for the next measurement
  }
}

TEST_F(SyncTest, TwoBoardsOnOneBackplane) {
  host::Backplane plane;
  Board b0(&plane);
  Board b1(&plane);
  b1.r.fpga.brev(0).phase = 5300;
  // The done bit comes after 2 ms, well within the 10 ms allowed for each adjustment below.
  b1.r.fpga.brev(0).adjustDoneAfterNs = 2 * host::kOneMsNs;
  for (Board* b : {&b0, &b1}) {
    tStatus s;
    b->sync->configureBrev(0, 0x1000, s);
    b->sync->enableTdc(s);
    EXPECT_EQ(s.getCode(), 0);
  }
  int rounds = 0;
  // The limit of 10 rounds ends the loop if the boards never align; the check for three rounds
  // would then fail.
  while (!plane.aligned() && rounds < 10) {
    ++rounds;
    tStatus s;
    b0.sync->sendSyncPulse(s);
    tFixedPointValue m0[2], m1[2];
    uint64_t t0 = 0, t1 = 0;
    b0.sync->fetchSyncMeasurement(10, &m0[0], &m0[1], &t0, s);
    b1.sync->fetchSyncMeasurement(10, &m1[0], &m1[1], &t1, s);
    ASSERT_EQ(s.getCode(), 0);
    // Board 0 sent the pulse, so its own two times agree. On board 1 their difference is the phase
    // error.
    EXPECT_EQ(m0[0].raw, m0[1].raw);
    EXPECT_EQ(t0, t1);
    // Nudge board 1 towards board 0, at most 2000 units at a time.
    int64_t error = static_cast<int64_t>(m1[0].raw) - static_cast<int64_t>(m1[1].raw);
    // From a phase of 5300 the steps are 2000, 2000 and 1300, leaving 3300, 1300 and 0, hence the
    // three rounds expected below.
    if (error > 2000) error = 2000;
    if (error < -2000) error = -2000;
    // Negated because a positive difference means board 1 is ahead and its phase has to come down.
    b1.sync->writeBrevTimebasePeriodAdjustment(static_cast<int32_t>(-error), 10, s);
    ASSERT_EQ(s.getCode(), 0);
  }
  EXPECT_TRUE(plane.aligned());
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(b1.r.fpga.brev(0).adjustments(), 3u);
  // Only board 1 is moved; board 0 serves as the reference throughout.
  EXPECT_EQ(b0.r.fpga.brev(0).adjustments(), 0u);
}

}  // namespace
