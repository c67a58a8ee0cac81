// The clock-tree models report what a driver does wrong: a clock chip
// loaded with a wrong fixed value, converter traffic while it is held in
// reset, a front-end range change with the channel's path on or its offset
// DAC off mid-scale; and PLL1 follows the per-mode registers.
#include <gtest/gtest.h>

#include "clockRig.h"
#include "clockTables.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace clocktest {
namespace {

class ClockModels : public ::testing::Test {
 protected:
  // Every writable clock-chip register written once, 0x171 with `fixed2`.
  void loadByHand(uint32_t fixed2) {
    for (const auto& [a, v] : lmkLoadFlush(1)) hw_.lmk.chipWrite(a, v);
    hw_.lmk.chipWrite(0x171, fixed2);
    hw_.lmk.chipWrite(0x172, 0x02);
  }
  host::SimulatedTime time_;
  ClockHardware hw_;
};

TEST_F(ClockModels, WrongFixedRegisterLeavesTheChipUnloadedAndIsReported) {
  loadByHand(0xAB);
  EXPECT_FALSE(hw_.lmk.loaded());
  const std::vector<std::string> v = host::takeViolations();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NE(v[0].find("0x171"), std::string::npos);
  hw_.lmk.chipWrite(0x171, 0xAA);
  EXPECT_TRUE(hw_.lmk.loaded());
  // The soft reset unloads.
  hw_.lmk.chipWrite(0x000, 0x80);
  EXPECT_FALSE(hw_.lmk.loaded());
}

TEST_F(ClockModels, Pll1LocksAfterItsTimeOnlyForAModeColumnWithItsReference) {
  loadByHand(0xAA);
  for (const auto& [a, v] : kMode1FromLoaded) hw_.lmk.chipWrite(a, v);
  EXPECT_EQ(hw_.lmk.heldMode(), 1);
  EXPECT_FALSE(hw_.lmk.pll1Locked());
  nVQKIX250_sleepTimeout(60000);
  EXPECT_TRUE(hw_.lmk.pll1Locked());
  // A change of a per-mode register drops it.
  hw_.lmk.chipWrite(0x15A, 0x04);
  EXPECT_FALSE(hw_.lmk.pll1Locked());
  hw_.lmk.chipWrite(0x15A, 0x03);
  hw_.lmk.setReferencePresent(1, false);
  nVQKIX250_sleepTimeout(60000);
  EXPECT_FALSE(hw_.lmk.pll1Locked());
}

TEST_F(ClockModels, ConverterHeldInResetIgnoresAndReportsTraffic) {
  hw_.cpld.write(host::ClockTreeCpld::kDacReset, 4, 1);
  hw_.dac.chipWrite(26, 0x26);
  EXPECT_EQ(hw_.dac.value(26), 0x20u);
  EXPECT_EQ(host::takeViolations().size(), 1u);
  hw_.cpld.write(host::ClockTreeCpld::kDacReset, 4, 0);
  hw_.dac.chipWrite(26, 0x26);
  EXPECT_EQ(hw_.dac.value(26), 0x26u);
  EXPECT_TRUE(host::takeViolations().empty());
}

TEST_F(ClockModels, FrontEndRangeChangeNeedsThePathOffAndTheOffsetDacMidScale) {
  // Path D on (reset config34 has D = 3: off), offset DAC C at 0.
  hw_.dac.chipWrite(34, 0x1B18);
  hw_.cpld.write(0x30, 4, 0x00050000);
  EXPECT_EQ(host::takeViolations().size(), 2u);
  // Bit 28 and 29 are no range fields.
  hw_.cpld.write(0x30, 4, 0x30050000);
  EXPECT_TRUE(host::takeViolations().empty());
}

}  // namespace
}  // namespace clocktest
