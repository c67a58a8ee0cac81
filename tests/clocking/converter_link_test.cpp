// The converter's alarms and the JESD204 link: the alarm masks, the clear
// values, the config108 wait, a failing receiver write, and a link that
// does not come up or loses lanes after sync.
#include <gtest/gtest.h>

#include <algorithm>

#include "clockRig.h"
#include "clockTables.h"
#include "source/zorvikPrimitives/chipRegisterLookup.h"

namespace clocktest {
namespace {

class ConverterLink : public ::testing::Test {
 protected:
  host::SimulatedTime time_;
  ClockHardware hw_;
};

TEST_F(ConverterLink, AlarmMasks) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> latched;
    int64_t code;
  } cases[] = {
      {"nothing", {}, 0},
      {"config100 bits 4-7 are no alarms", {{100, 0x00F0}}, 0},
      {"config100 bit 0", {{100, 0x0001}}, kAlarm},
      {"config103 bit 15", {{103, 0x8000}}, kAlarm},
      {"config108 bit 2 is none", {{108, 0x0004}}, 0},
      {"config108 bit 3", {{108, 0x0008}}, kAlarm},
      {"config108 bit 12", {{108, 0x1000}}, kAlarm},
      {"config109 bit 4 is none", {{109, 0x0010}}, 0},
      {"config109 bit 3", {{109, 0x0008}}, kAlarm},
      {"two registers", {{100, 0x0100}, {109, 0x0001}}, kAlarm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClockHardware hw;
    ClockDriver d(hw);
    for (const auto& [config, bits] : c.latched) hw.dac.latchAlarm(config, bits);
    tStatus s;
    d.mainDac.checkAlarms(s);
    EXPECT_EQ(s.getCode(), c.code);
    // Every register is read, whatever it found.
    EXPECT_EQ(hw.bus.reads().size(), 6u);
  }
}

TEST_F(ConverterLink, ClearWritesZeroIntoEveryAlarmField) {
  ClockDriver d(hw_);
  for (uint32_t c : {100u, 101u, 102u, 103u, 108u, 109u}) {
    vqzorvikkbd::chipRegister(d.dacMap, c, 2)->shadow = 0xFFFF;
  }
  tStatus s;
  d.mainDac.clearAlarms(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(hw_.writesTo(0), (Writes{{100, 0x00F0}, {101, 0x00F0}, {102, 0x00F0},
                                     {103, 0x00F0}, {108, 0x00F2}, {109, 0x0000}}));
}

TEST_F(ConverterLink, ResetPulseAndSelfClearingBit) {
  ClockDriver d(hw_);
  host::startTrace();
  host::takeTrace();
  tStatus s;
  d.mainDac.resetDac(s);
  EXPECT_EQ(s.getCode(), 0);
  std::vector<uint64_t> writes;
  for (const host::TraceEvent& e : host::takeTrace()) {
    if (e.kind == host::TraceEvent::Kind::kWrite) writes.push_back(e.value);
  }
  EXPECT_EQ(writes, (std::vector<uint64_t>{1, 0}));
  EXPECT_EQ(hw_.writesTo(0), (Writes{{2, 0x2003}}));
  EXPECT_EQ(d.dacMap.config2.shadow, 0x2002u);
  EXPECT_EQ(hw_.dac.resets(), 2u);   // power-up, then the pulse
}

// The clock chip unloaded: config108 bit 3 comes back after every clear,
// the wait gives up after its second and one more attempt.
TEST_F(ConverterLink, StuckAlarmWaitTimesOutAndWritesNothingAfter) {
  ClockDriver d(hw_);
  hw_.dac.setAlarmWaitStuck(true);
  tStatus s;
  const uint64_t ns = simulatedNs([&] { d.mainDac.configureJesd(s); });
  EXPECT_EQ(s.getCode(), kTimeout);
  EXPECT_GE(ns, 1010 * kMs);
  EXPECT_LT(ns, 1030 * kMs);
  const Writes w = hw_.writesTo(0);
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.back().first, 108u);
  EXPECT_EQ(w.size(), 30u + static_cast<size_t>(std::count_if(w.begin(), w.end(), [](auto& p) {
                        return p.first == 108;
                      })));
}

TEST_F(ConverterLink, AFailingThirdWriteLeavesTwo) {
  ClockDriver d(hw_);
  hw_.bus.failAddress(0, 59);
  tStatus s;
  d.mainDac.configureJesd(s);
  EXPECT_EQ(s.getCode(), kTimeout);   // the SPI master's code
  EXPECT_EQ(hw_.writesTo(0), (Writes{{26, 0x0026}, {49, 0x1000}}));
}

TEST_F(ConverterLink, LinkFailuresReportTheConverterAlarm) {
  struct Case {
    const char* what;
    void (*inject)(ClockHardware&);
  } cases[] = {
      {"lane alarm after sync", [](ClockHardware& hw) { hw.link.setLaneAlarmAfterSync(true); }},
      {"image expects another link",
       [](ClockHardware& hw) { hw.link.setExpectedTransmitterWord(0x0005000C, 0x010F001F); }},
      {"no sync", [](ClockHardware& hw) { hw.link.setNoSync(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClockHardware hw;
    ClockDriver d(hw);
    c.inject(hw);
    tStatus s;
    d.bringUp(s);
    EXPECT_EQ(s.getCode(), kAlarm);
    EXPECT_FALSE(hw.link.synced());
    // The first alarm register read is where it stops being clean.
    EXPECT_NE(hw.dac.value(100) & 0xFF0F, 0u);
  }
}

}  // namespace
}  // namespace clocktest
