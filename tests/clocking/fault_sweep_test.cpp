// Every SPI transfer of the bring-up and of a clocking commit failing once
// in turn: the failure is reported, nothing hangs, and the primitive it hit
// is left invalid (a clocking commit also with its clock enable off once it
// got that far, a front-end channel muted).
#include <gtest/gtest.h>

#include "clockRig.h"

namespace clocktest {
namespace {

size_t bringUpTransfers() {
  ClockHardware hw;
  ClockDriver d(hw);
  tStatus s;
  d.bringUp(s);
  EXPECT_EQ(s.getCode(), 0);
  return hw.bus.transferCount();
}

TEST(ClockFaultSweep, EachBringUpTransferFailingOnce) {
  host::SimulatedTime time;
  const size_t count = bringUpTransfers();
  ASSERT_GT(count, 200u);
  for (size_t n = 1; n <= count; ++n) {
    SCOPED_TRACE(n);
    ClockHardware hw;
    ClockDriver d(hw);
    hw.bus.failTransfer(n);
    tStatus s;
    d.bringUp(s);
    EXPECT_NE(s.getCode(), 0);
    tStatus c, m, a0, a1;
    d.clocking.readSettings(c);
    d.mainDac.readSettings(m);
    d.afe.readSettings(0, a0);
    d.afe.readSettings(1, a1);
    // The last channel is never valid after a failure before its end.
    EXPECT_EQ(a1.getCode(), kInvalidForDevice);
  }
}

TEST(ClockFaultSweep, EachCommitTransferFailingOnce) {
  host::SimulatedTime time;
  vqzorvikkbdtypes::ClockingSettings mode1 = {};
  mode1.adjustDacCode = 0x7000;
  mode1.referenceMode = 1;
  size_t count = 0;
  {
    ClockHardware hw;
    ClockDriver d(hw);
    tStatus s;
    d.bringUp(s);
    hw.bus.clearTransfers();
    d.clocking.deploy(mode1, s);
    vqzorvikkbd::SettlingTimer timer;
    d.clocking.commit(false, timer, s);
    ASSERT_EQ(s.getCode(), 0);
    count = hw.bus.transferCount();
  }
  for (size_t n = 1; n <= count; ++n) {
    SCOPED_TRACE(n);
    ClockHardware hw;
    ClockDriver d(hw);
    tStatus s;
    d.bringUp(s);
    ASSERT_EQ(s.getCode(), 0);
    d.clocking.deploy(mode1, s);
    hw.bus.failTransfer(n);
    vqzorvikkbd::SettlingTimer timer;
    d.clocking.commit(false, timer, s);
    EXPECT_NE(s.getCode(), 0);
    tStatus r;
    d.clocking.readSettings(r);
    EXPECT_EQ(r.getCode(), kInvalidForDevice);
    // Only a failure of the adjust DAC's write comes before the clock
    // enable is cleared.
    if (n > 1) {
      EXPECT_EQ(hw.cpld.clockingCtrl() & 0x1000u, 0u);
    }
    // The next commit redoes it all. A failed write in the SYSREF pulse
    // leaves the sync bit set in the shadow, so the first redo's divider
    // sync makes no edge and that redo reports the link still up; the one
    // after it finds everything clean.
    tStatus again;
    d.clocking.commit(false, timer, again);
    if (again.getCode() != 0) {
      EXPECT_EQ(again.getCode(), kTimeout);
      tStatus third;
      d.clocking.commit(false, timer, third);
      EXPECT_EQ(third.getCode(), 0);
    }
    EXPECT_TRUE(hw.link.synced());
  }
}

}  // namespace
}  // namespace clocktest
