// The calibration ADC on the FPGA's main block, auxiliary power and the PFI
// line on the CPLD: staging, commits and their writes, conversions and their
// time-out on simulated time.
#include <gtest/gtest.h>

#include <memory>

#include "boardRig.h"
#include "host/violations.h"
#include "source/zorvikPrimitives/AuxIoPrimitive.h"
#include "source/zorvikPrimitives/PfiPrimitive.h"
#include "source/zorvikPrimitives/ZorvikCpld.h"
#include "source/zorvikPrimitives/ZorvikFpga.h"
#include "vqkora/kix/nVQKIX_iomem.h"

namespace {

using nVQKORAS100::tStatus;
using vqtest::BoardAccess;
using vqtest::R;
using vqtest::W;
using vqzorvikkbd::CalAdcPrimitive;

// The codes compared here are negative 32-bit values widened to 64 bits. The cast to int32_t keeps
// the sign: 0xbffa40b7 becomes -1074118473, where without it the constant would be 3220848823 and
// not match.
constexpr int64_t kAdcTimeout = static_cast<int32_t>(0xbffa40b7u);

class CalAdc : public ::testing::Test {
 protected:
  void SetUp() override {
    tStatus s;
    fpga.reset(new vqzorvikkbd::ZorvikFpga(rig.layout.getRegisterWindows(),
                                           rig.layout.getRegisterPortAddress(), s));
    ASSERT_EQ(s.getCode(), 0);
    adc = fpga->getCalAdcPrimitive(s);
    ASSERT_NE(adc, nullptr);
  }
  // With deploy false the input is ignored and the commit works on what was staged before. The log
  // starts first, so it holds the accesses of both steps.
  std::vector<BoardAccess> commitLog(uint32_t input, bool force, bool deploy = true) {
    rig.startLog();
    tStatus s;
    if (deploy) adc->deploy({input}, s);
    adc->commit(force, s);
    EXPECT_EQ(s.getCode(), 0);
    return rig.takeLog();
  }
  // rig is declared before fpga and so destroyed after it, as fpga works on rig's windows. adc is
  // borrowed from fpga and not freed here.
  vqtest::BoardRig rig;
  std::unique_ptr<vqzorvikkbd::ZorvikFpga> fpga;
  CalAdcPrimitive* adc = nullptr;
};

TEST_F(CalAdc, OnlyTheInputBitsReachTheHardwareAndTheWholeWordIsCompared) {
  EXPECT_TRUE(adc->getCommitted().isValid());   // input 0 by the initialisation
  // 0x13 is 1 0011 in binary; bit 4 is no input bit and is dropped, leaving 0x3.
  EXPECT_EQ(commitLog(0x13, false), (std::vector<BoardAccess>{W("fpga", 0x40, 0x3)}));
  EXPECT_TRUE(commitLog(0, false, false).empty());   // nothing new: nothing written
  // 0x03 differs from 0x13: the commit runs, the register keeps its bits.
  EXPECT_TRUE(commitLog(0x03, false).empty());
  EXPECT_EQ(adc->getCommitted().committed().inputSelect, 0x03u);
  EXPECT_TRUE(adc->getCommitted().isValid());
  // Forced: written again although unchanged.
  EXPECT_EQ(commitLog(0, true, false), (std::vector<BoardAccess>{W("fpga", 0x40, 0x3)}));
}

TEST_F(CalAdc, AConversionReturnsTheInputsTwentyFourBits) {
  struct Case {
    bool highBits;
    uint32_t value;
    uint32_t result;
  };
  const Case cases[] = {{false, 0xABCDEF, 0xABCDEF}, {true, 0xABCDEF, 0xABCDEF},
                        {false, 0xFFFFFFFF, 0xFFFFFF}};
  tStatus s;
  adc->deploy({5}, s);
  adc->commit(false, s);
  for (const Case& c : cases) {
    rig.blocks.main.setAdcInput(5, c.value);
    // Input 0 gets a different value, so a conversion of the wrong input would show.
    rig.blocks.main.setAdcInput(0, 0x111111);
    rig.blocks.main.setAdcHighBits(c.highBits);
    // 30 ms falls between the reads at 20 and 40 ms, so the third read is the first to find a
    // result. The log then has the starting write and three reads.
    rig.blocks.main.setAdcConversionNs(30000000);
    rig.startLog();
    const uint64_t start = host::nowNs();
    EXPECT_EQ(adc->readConversion(s), c.result);
    EXPECT_EQ(s.getCode(), 0);
    // Reads at 0, 20 and 40 ms; the third finds the result.
    const auto log = rig.takeLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], W("fpga", 0x48, 0));
    EXPECT_EQ(vqtest::BoardRig::count(log, 'r', "fpga", 0x48), 3u);
    EXPECT_GE(host::nowNs() - start, 40000000u);
    EXPECT_LT(host::nowNs() - start, 45000000u);
  }
}

TEST_F(CalAdc, ANeverReadyResultTimesOutAfterAbout180Milliseconds) {
  rig.blocks.main.setAdcNeverReady(true);
  rig.startLog();
  const uint64_t start = host::nowNs();
  tStatus s;
  // Nine reads 20 ms apart, with a wait after the last one as well, give 9 x 20 = 180 ms. The 0
  // returned could also be a real reading, so callers must look at the status.
  EXPECT_EQ(adc->readConversion(s), 0u);
  EXPECT_EQ(s.getCode(), kAdcTimeout);
  const uint64_t elapsed = host::nowNs() - start;
  EXPECT_GE(elapsed, 180000000u);
  EXPECT_LT(elapsed, 190000000u);
  EXPECT_EQ(vqtest::BoardRig::count(rig.takeLog(), 'r', "fpga", 0x48), 9u);   // 0, 20, ..., 160 ms
  // A later conversion starts anew.
  rig.blocks.main.setAdcNeverReady(false);
  tStatus t;
  adc->readConversion(t);
  EXPECT_EQ(t.getCode(), 0);
  EXPECT_EQ(rig.blocks.main.adcConversions(), 2u);
}

TEST(CalAdcModel, AConversionBeforeTheInitialisationIsReported) {
  vqtest::BoardRig rig;
  nVQKIX100_memoryWrite32(rig.bar0.memory() + host::kFpgaMainOffset + 0x48, 0);
  EXPECT_EQ(host::takeViolations().size(), 1u);
}

class AuxAndPfi : public ::testing::Test {
 public:
  // A step is a plain function pointer, so its lambda can't capture and gets the fixture as an
  // argument. The members are public because a derived test can't reach protected ones through a
  // reference to its base.
  std::vector<BoardAccess> run(void (*step)(AuxAndPfi&, tStatus&)) {
    rig.startLog();
    tStatus s;
    step(*this, s);
    EXPECT_EQ(s.getCode(), 0);
    return rig.takeLog();
  }
  vqtest::BoardRig rig;
  vqzorvikkbd::ZorvikCpld cpld{rig.layout.getLargeWindows()};
  vqzorvikkbd::AuxIoPrimitive aux{*cpld.getAfeCpldRegMap()};
  vqzorvikkbd::PfiPrimitive pfi{*cpld.getAfeCpldRegMap()};
};

TEST_F(AuxAndPfi, InitialisationWritesOneAuxWordAndNoPfiWord) {
  EXPECT_EQ(run([](AuxAndPfi& t, tStatus& s) {
              t.aux.initialize(s);
              t.pfi.initialize(s);
            }),
            (std::vector<BoardAccess>{W("cpld", 0x404, 0x402)}));
  EXPECT_EQ(rig.blocks.cpld.auxPowerInits(), 1u);
  // Initialising isn't a commit: both states stay invalid, so the first unforced commit still
  // runs, and aux sends its off pulse 0x2.
  EXPECT_FALSE(aux.getCommitted().isValid());
  EXPECT_FALSE(pfi.getCommitted().isValid());
  // The first commit: power off pulsed, PFI 0 already clear.
  EXPECT_EQ(run([](AuxAndPfi& t, tStatus& s) {
              t.aux.commit(false, s);
              t.pfi.commit(false, s);
            }),
            (std::vector<BoardAccess>{W("cpld", 0x404, 0x2)}));
  EXPECT_TRUE(aux.getCommitted().isValid());
  EXPECT_TRUE(pfi.getCommitted().isValid());
}

TEST_F(AuxAndPfi, AuxCommitRules) {
  struct Step {
    uint8_t staged;
    bool force;
    std::vector<BoardAccess> writes;
    bool on;
  };
  // The rows build on each other, each starting from the state the one before left. On and off are
  // separate pulse bits, 0x1 and 0x2, so a forced commit has something to send even when nothing
  // changed.
  const Step steps[] = {
      {1, false, {W("cpld", 0x404, 0x1)}, true},
      {1, false, {}, true},                       // unchanged: nothing
      {1, true, {W("cpld", 0x404, 0x1)}, true},   // forced: pulsed again
      {0, false, {W("cpld", 0x404, 0x2)}, false},
      {0x80, false, {W("cpld", 0x404, 0x1)}, true},   // any non-zero is on
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << int(st.staged) << " " << st.force);
    rig.startLog();
    tStatus s;
    aux.deploy({st.staged}, s);
    aux.commit(st.force, s);
    EXPECT_EQ(s.getCode(), 0);
    EXPECT_EQ(rig.takeLog(), st.writes);
    EXPECT_EQ(rig.blocks.cpld.auxPowerOn(), st.on);
  }
  // The bytes are compared as they are: 0x80 and 1 both mean on but count as different settings.
  EXPECT_TRUE(aux.compareSettings({0x80}));
  EXPECT_FALSE(aux.compareSettings({1}));
}

TEST_F(AuxAndPfi, PfiCommitRulesAndTheMergeOfSessions) {
  struct Step {
    uint8_t staged;
    bool force;
    std::vector<BoardAccess> writes;
    bool enabled;
  };
  // The register holds a level, not a pulse, so it is written just when bit 0 changes, even if
  // forced. 0x11 after 1 is a new byte with the same bit; 0x10 then clears the bit and writes 0.
  const Step steps[] = {
      {0, false, {}, false},                     // reset value 0: nothing to write
      {1, false, {W("cpld", 0x400, 0x1)}, true},
      {1, true, {}, true},                       // forced, unchanged: nothing
      // Bits above bit 0 (a merged byte) stay out of the register.
      {0x11, false, {}, true},
      {0x10, false, {W("cpld", 0x400, 0x0)}, false},
      {0, false, {}, false},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << int(st.staged) << " " << st.force);
    rig.startLog();
    tStatus s;
    pfi.deploy({st.staged}, s);
    pfi.commit(st.force, s);
    EXPECT_EQ(s.getCode(), 0);
    EXPECT_EQ(rig.takeLog(), st.writes);
    EXPECT_EQ(rig.blocks.cpld.pfiEnabled(), st.enabled);
    EXPECT_EQ(rig.blocks.cpld.written(0x400) & ~1u, 0u);
  }
  tStatus s;
  pfi.deploy({1}, s);
  vqzorvikkbdtypes::PfiSettings second{0};
  // The staged value is ORed into the argument: 1 into 0 gives 1, and 1 into 0x10 gives 0x11. It
  // has to be the staged one, as the last commit held 0.
  pfi.mergeSettings(second);
  EXPECT_EQ(second.value, 1);
  vqzorvikkbdtypes::PfiSettings wide{0x10};
  pfi.mergeSettings(wide);
  EXPECT_EQ(wide.value, 0x11);   // the whole byte is merged
}

TEST_F(AuxAndPfi, AFailingCommitStaysInvalid) {
  tStatus failed;
  // With an error already in the status, neither call below makes the settings valid.
  failed.setCode(-52018, "vqy13k", "t", 1);
  aux.deploy({1}, failed);
  aux.commit(false, failed);
  EXPECT_FALSE(aux.getCommitted().isValid());
  // A register outside its window: -52006, still invalid.
  cpld.getAfeCpldRegMap()->pfiCtrlReg.accessible = 0;
  tStatus s;
  pfi.deploy({1}, s);
  pfi.commit(false, s);
  EXPECT_EQ(s.getCode(), -52006);
  EXPECT_FALSE(pfi.getCommitted().isValid());
}

}  // namespace
