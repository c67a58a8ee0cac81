// The settle times of a commit that runs clocking, main DAC and front end
// in turn on one timer: the deadline is the latest request time plus its
// settle time; a commit that changes nothing neither writes nor moves it.
#include <gtest/gtest.h>

#include "clockRig.h"
#include "clockTables.h"

namespace clocktest {
namespace {

class SettleChain : public ::testing::Test {
 protected:
  void SetUp() override {
    tStatus s;
    d_.bringUp(s);
    ASSERT_EQ(s.getCode(), 0);
    hw_.bus.clearTransfers();
  }
  // The three commits in the primitive set's order; the time of each
  // primitive's start.
  void commitAll(tStatus& s, uint64_t& clockingAt, uint64_t& mainDacAt, uint64_t& afeAt) {
    clockingAt = host::nowNs();
    d_.clocking.commit(false, timer_, s);
    mainDacAt = host::nowNs();
    d_.mainDac.commit(false, timer_, s);
    afeAt = host::nowNs();
    d_.afe.commit(false, timer_, s);
  }
  uint64_t deadline() {
    timer_.waitUntilSettled();
    return host::nowNs();
  }

  host::SimulatedTime time_;
  ClockHardware hw_;
  ClockDriver d_{hw_};
  vqzorvikkbd::SettlingTimer timer_;
};

TEST_F(SettleChain, AdjustCodeWithAFrontEndRangeField) {
  tStatus s;
  vqzorvikkbdtypes::ClockingSettings c = {};
  c.adjustDacCode = 0x7000;
  d_.clocking.deploy(c, s);
  vqzorvikkbdtypes::AfeChanSettings a = {};
  a.bit29 = 1;
  a.offsetDacCode = 0x8000;
  a.bits12to15 = 4;
  d_.afe.deploy(0, a, s);
  uint64_t clockingAt, mainDacAt, afeAt;
  commitAll(s, clockingAt, mainDacAt, afeAt);
  ASSERT_EQ(s.getCode(), 0);
  // The clocking second, asked at the commit's start, outlasts the front
  // end's 60 ms, asked after the link bring-up and the 1 ms mute sleep.
  const uint64_t end = deadline();
  const uint64_t latest = std::max(clockingAt + 1000 * kMs, afeAt + 61 * kMs);
  EXPECT_GE(end + kMs, latest);
  EXPECT_LE(end, latest + 2 * kMs);
  EXPECT_EQ(latest, clockingAt + 1000 * kMs);
}

TEST_F(SettleChain, MainDacAlone) {
  tStatus s;
  vqzorvikkbdtypes::MainDacSettings m = {0x4321};
  d_.mainDac.deploy(m, s);
  uint64_t clockingAt, mainDacAt, afeAt;
  commitAll(s, clockingAt, mainDacAt, afeAt);
  ASSERT_EQ(s.getCode(), 0);
  EXPECT_EQ(hw_.writesTo(2), (Writes{{0, adjustWord(0, 0x4321)}}));
  EXPECT_TRUE(hw_.writesTo(1).empty());
  const uint64_t end = deadline();
  EXPECT_GE(end + kMs, mainDacAt + 1000 * kMs);
  EXPECT_LE(end, mainDacAt + 1002 * kMs);
  tStatus r;
  EXPECT_EQ(d_.mainDac.readSettings(r).adjustDacCode, 0x4321);
  EXPECT_EQ(r.getCode(), 0);
}

TEST_F(SettleChain, NothingChangedWritesNothingAndMovesNothing) {
  tStatus s;
  host::startTrace();
  host::takeTrace();
  uint64_t clockingAt, mainDacAt, afeAt;
  commitAll(s, clockingAt, mainDacAt, afeAt);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_FALSE(timer_.isArmed());
  EXPECT_TRUE(host::takeTrace().empty());
  EXPECT_EQ(hw_.bus.transferCount(), 0u);
}

TEST_F(SettleChain, ForcedMainDacCommitAsksEvenWhenTheWriteFails) {
  tStatus s;
  d_.dacA.failNext = 1;
  d_.mainDac.commit(true, timer_, s);
  EXPECT_EQ(s.getCode(), kTimeout);
  EXPECT_TRUE(timer_.isArmed());
  tStatus r;
  d_.mainDac.readSettings(r);
  EXPECT_EQ(r.getCode(), kInvalidForDevice);
  // The next, not forced, writes again.
  tStatus again;
  d_.mainDac.commit(false, timer_, again);
  EXPECT_EQ(again.getCode(), 0);
  EXPECT_EQ(d_.dacA.writes, 3u);   // initialisation, the failed one, this one
}

}  // namespace
}  // namespace clocktest
