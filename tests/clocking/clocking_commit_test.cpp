// Clocking commits on a brought-up board: reference modes writing only the
// per-mode registers that change, the PLL1 second, the link rerun; the
// failures of each wait with what they leave; the settle requests.
#include <gtest/gtest.h>

#include "clockRig.h"
#include "clockTables.h"
#include "source/zorvikPrimitives/primitiveCodes.h"

namespace clocktest {
namespace {

using vqzorvikkbdtypes::ClockingSettings;

ClockingSettings settings(uint16_t code, uint32_t mode) {
  ClockingSettings c = {};
  c.adjustDacCode = code;
  c.referenceMode = mode;
  return c;
}

class ClockingCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    tStatus s;
    d_.bringUp(s);
    ASSERT_EQ(s.getCode(), 0);
    hw_.bus.clearTransfers();
  }
  // Commits the settings; returns the commit's simulated time.
  uint64_t commit(const ClockingSettings& c, tStatus& s, bool force = false) {
    d_.clocking.deploy(c, s);
    return simulatedNs([&] { d_.clocking.commit(force, timer_, s); });
  }
  // How long the timer holds from now.
  uint64_t settleLeftNs() { return simulatedNs([&] { timer_.waitUntilSettled(); }); }

  host::SimulatedTime time_;
  ClockHardware hw_;
  ClockDriver d_{hw_};
  vqzorvikkbd::SettlingTimer timer_;
};

TEST_F(ClockingCommit, ReferenceModesWriteOnlyTheChangedPerModeRegisters) {
  // From the loaded state (mode 0), clocking option set.
  struct Step {
    uint32_t mode;
    Writes perMode;
    uint32_t cpldCode;
  } steps[] = {
      {1, kMode1FromLoaded, 2}, {1, {}, 2}, {2, kMode2FromMode1, 1}, {0, kMode0FromMode2, 0}};
  uint64_t sysrefs = hw_.lmk.sysrefs();
  bool first = true;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.mode);
    hw_.bus.clearTransfers();
    tStatus s;
    // The repeated mode 1 is forced so that it runs at all.
    const uint64_t ns = commit(settings(0x8000, st.mode), s, !first && st.perMode.empty());
    first = false;
    ASSERT_EQ(s.getCode(), 0);
    Writes expected = st.perMode;
    expected.insert(expected.end(), kSyncAfterLoad.begin(), kSyncAfterLoad.end());
    expected.insert(expected.end(), kSysref.begin(), kSysref.end());
    EXPECT_EQ(hw_.writesTo(1), expected);
    if (st.mode != 0) {
      EXPECT_GE(ns, 1000 * kMs);   // the PLL1 second
    } else {
      EXPECT_LT(ns, 1000 * kMs);
    }
    EXPECT_EQ(hw_.lmk.sysrefs(), ++sysrefs);
    EXPECT_TRUE(hw_.link.synced());
    EXPECT_EQ(hw_.cpld.clockingCtrl(), 0x1000u | st.cpldCode);
    EXPECT_EQ(hw_.blocks.main.peekRead(0x30) & 0xF, st.cpldCode);
    EXPECT_FALSE(hw_.cpld.lockLost());
    tStatus r;
    EXPECT_EQ(d_.clocking.readSettings(r).referenceMode, st.mode);
    EXPECT_EQ(r.getCode(), 0);
  }
}

TEST_F(ClockingCommit, NothingChangedWritesNothing) {
  tStatus s;
  host::startTrace();
  host::takeTrace();
  EXPECT_EQ(commit(settings(0x8000, 0), s), 0u);
  EXPECT_TRUE(host::takeTrace().empty());
  EXPECT_EQ(hw_.bus.transferCount(), 0u);
  EXPECT_FALSE(timer_.isArmed());
  // Padding is never compared, and read back as 0.
  ClockingSettings padded = settings(0x8000, 0);
  padded.padding[0] = 0x5A;
  commit(padded, s);
  EXPECT_EQ(hw_.bus.transferCount(), 0u);
  EXPECT_TRUE(d_.clocking.compareSettings(settings(0x8000, 0)));
  EXPECT_FALSE(d_.clocking.compareSettings(settings(0x8001, 0)));
  EXPECT_EQ(d_.clocking.readSettings(s).padding[0], 0);
}

TEST_F(ClockingCommit, OnlyTheAdjustCodeAsksForItsSettleTime) {
  tStatus s;
  const uint64_t commitNs = commit(settings(0x1234, 0), s);
  ASSERT_EQ(s.getCode(), 0);
  EXPECT_EQ(hw_.writesTo(2), (Writes{{0, adjustWord(1, 0x1234)}}));
  // No per-mode register, the sync and the link rerun all the same.
  Writes expected = kSyncAfterLoad;
  expected.insert(expected.end(), kSysref.begin(), kSysref.end());
  EXPECT_EQ(hw_.writesTo(1), expected);
  // Asked at the start of the commit: the deadline is a second after it.
  const uint64_t total = commitNs + settleLeftNs();
  EXPECT_GE(total, 1000 * kMs);
  EXPECT_LE(total, 1002 * kMs);
  // A mode change alone asks for nothing.
  commit(settings(0x1234, 1), s);
  ASSERT_EQ(s.getCode(), 0);
  EXPECT_FALSE(timer_.isArmed());
}

TEST_F(ClockingCommit, Pll1NeverLockingLeavesTheClockOffAndTheNextCommitRedoesAll) {
  hw_.lmk.setPll1NeverLocks(true);
  tStatus s;
  commit(settings(0x8000, 1), s);
  EXPECT_EQ(s.getCode(), kPll1);
  // The new mode's registers, no divider sync, the clock enable off.
  EXPECT_EQ(hw_.writesTo(1), kMode1FromLoaded);
  EXPECT_EQ(hw_.cpld.clockingCtrl() & 0x1000u, 0u);
  tStatus r;
  d_.clocking.readSettings(r);
  EXPECT_EQ(r.getCode(), kInvalidForDevice);
  // Valid before, code unchanged: no settle time.
  EXPECT_FALSE(timer_.isArmed());

  // Not forced, same settings: every step again, the second asked again.
  hw_.lmk.setPll1NeverLocks(false);
  hw_.bus.clearTransfers();
  tStatus again;
  d_.clocking.commit(false, timer_, again);
  EXPECT_EQ(again.getCode(), 0);
  EXPECT_EQ(hw_.writesTo(2), (Writes{{0, adjustWord(1, 0x8000)}}));
  EXPECT_TRUE(timer_.isArmed());
  EXPECT_TRUE(hw_.link.synced());
  EXPECT_EQ(hw_.cpld.clockingCtrl(), 0x1002u);
}

TEST_F(ClockingCommit, WaitsThatNeverEndReportTimeouts) {
  struct Case {
    const char* what;
    void (*inject)(ClockHardware&);
    int64_t code;
  } cases[] = {
      {"lock-lost stuck", [](ClockHardware& hw) { hw.cpld.setLockLostStuck(true); }, kTimeout},
      {"FPGA clock never ready",
       [](ClockHardware& hw) { hw.blocks.main.setClockNeverStable(true); }, kTimeout},
      {"PLL1 reference missing", [](ClockHardware& hw) { hw.lmk.setReferencePresent(2, false); },
       kPll1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClockHardware hw;
    ClockDriver d(hw);
    tStatus s;
    d.bringUp(s);
    ASSERT_EQ(s.getCode(), 0);
    c.inject(hw);
    ClockingSettings mode2 = settings(0x8000, 2);
    d.clocking.deploy(mode2, s);
    vqzorvikkbd::SettlingTimer timer;
    d.clocking.commit(false, timer, s);
    EXPECT_EQ(s.getCode(), c.code);
    tStatus r;
    d.clocking.readSettings(r);
    EXPECT_EQ(r.getCode(), kInvalidForDevice);
  }
}

TEST_F(ClockingCommit, ReferenceModeThreeWritesNoCodeButWaitsForPll1) {
  tStatus s;
  // From mode 0 PLL1 is not locked: the check fails as for any mode.
  tStatus fromMode0;
  commit(settings(0x8000, 3), fromMode0);
  EXPECT_EQ(fromMode0.getCode(), kPll1);
  commit(settings(0x8000, 1), s);
  ASSERT_EQ(s.getCode(), 0);
  hw_.bus.clearTransfers();
  host::startTrace();
  host::takeTrace();
  const uint64_t ns = commit(settings(0x8000, 3), s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_GE(ns, 1000 * kMs);
  // Only the sync and the pulse reach the chip; the code stays mode 1's.
  Writes expected = kSyncAfterLoad;
  expected.insert(expected.end(), kSysref.begin(), kSysref.end());
  EXPECT_EQ(hw_.writesTo(1), expected);
  for (const host::TraceEvent& e : host::takeTrace()) {
    if (e.kind == host::TraceEvent::Kind::kWrite && e.address == host::kFpgaMainOffset + 0x30) {
      ADD_FAILURE() << "reference code written";
    }
  }
  EXPECT_EQ(d_.clocking.readSettings(s).referenceMode, 3u);
  EXPECT_EQ(s.getCode(), 0);
}

// After a reload that left no FPGA object the clock-ready wait and the link
// bring-up report it instead of reaching through a null pointer.
TEST_F(ClockingCommit, NoFpgaObjectIsReported) {
  d_.clocking.setFpga(nullptr);
  tStatus s;
  commit(settings(0x8000, 0), s, true);
  EXPECT_EQ(s.getCode(), vqzorvikkbd::kCodeNoFpgaObject);
  tStatus t;
  d_.clocking.setFpgaClockingCtrl(nullptr, t);
  EXPECT_EQ(t.getCode(), vqzorvikkbd::kCodeNoFpgaObject);
  tStatus u;
  d_.clocking.bringUpJesdLink(u);
  EXPECT_EQ(u.getCode(), vqzorvikkbd::kCodeNoFpgaObject);
}

TEST_F(ClockingCommit, ReloadWritesTheCodeIntoTheNewFpga) {
  tStatus s;
  commit(settings(0x8000, 1), s);
  ASSERT_EQ(s.getCode(), 0);
  hw_.bus.clearTransfers();
  d_.clocking.clearClockEnable(s);
  hw_.blocks.reload(host::FpgaImageWords{});
  vqzorvikkbd::ZorvikFpga fresh(d_.layout.getRegisterWindows(), d_.layout.getRegisterPortAddress(),
                                s);
  const uint64_t ns = simulatedNs([&] { d_.clocking.setFpgaClockingCtrl(fresh.getFpgaClockingCtrl(), s); });
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_GE(ns, 1000 * kMs);   // mode 1: the PLL1 check
  EXPECT_EQ(hw_.blocks.main.peekRead(0x30) & 0xF, 2u);
  EXPECT_TRUE(hw_.writesTo(1).empty());   // the clock chip keeps its programming
  d_.clocking.setFpga(&fresh);
  d_.clocking.setClockEnable(s);
  EXPECT_TRUE(d_.clocking.checkClockStable(s));
  d_.mainDac.reinitialize(s);
  d_.clocking.bringUpJesdLink(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_TRUE(hw_.link.synced());
  d_.clocking.setFpga(&d_.fpga);
}

}  // namespace
}  // namespace clocktest
