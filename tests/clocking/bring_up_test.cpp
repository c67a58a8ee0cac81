// Bring-up of clock chip, converter, link and front end on the simulated
// board: every SPI transfer and every BAR0 write in order, checked against
// the bring-up sequence of the clock tables; the waits it must spend; the
// link ends synced.
#include <gtest/gtest.h>

#include "clockRig.h"
#include "clockTables.h"
#include "host/violations.h"

namespace clocktest {
namespace {

using host::SpiTransfer;

struct Bar0Write {
  uint64_t offset;
  uint64_t value;
  bool operator==(const Bar0Write&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Bar0Write& w) {
  return o << "w@0x" << std::hex << w.offset << "=0x" << w.value << std::dec;
}
// BAR0 writes but those of the FPGA object's transceiver bring-up (its own
// tests cover them).
std::vector<Bar0Write> bar0Writes() {
  std::vector<Bar0Write> out;
  for (const host::TraceEvent& e : host::takeTrace()) {
    const bool transceiver = e.address >= host::kJesdControlOffset &&
                             e.address < host::kJesdControlOffset + host::kFpgaBlockSize;
    if (e.space == "bar0" && e.kind == host::TraceEvent::Kind::kWrite && !transceiver) {
      out.push_back({e.address, e.value});
    }
  }
  return out;
}

class BringUpTest : public ::testing::Test {
 protected:
  host::SimulatedTime time_;
  ClockHardware hw_;
};

TEST_F(BringUpTest, TablesHoldEveryRegisterOfTheLoadAndOfTheReceiver) {
  // 0x000, 0x002, 56 pair registers, 0x138-0x16E, and ten more.
  EXPECT_EQ(lmkLoadFlush(1).size(), 2u + 56u + 55u + 10u);
  EXPECT_EQ(kReceiverWrites.size(), 36u);
}

TEST_F(BringUpTest, LogsTheBringUpSequenceAndEndsSynced) {
  ClockDriver d(hw_);
  host::startTrace();
  tStatus s;
  d.bringUp(s);
  EXPECT_EQ(s.getCode(), 0);

  const std::vector<SpiTransfer> expected = expectedClockTreeBringUp();
  const std::vector<SpiTransfer> seen = hw_.bus.transfers();
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i], expected[i]) << "transfer " << i << ": cs " << seen[i].chipSelect
                                    << (seen[i].isWrite ? " w " : " r ") << std::hex
                                    << seen[i].address << "=" << seen[i].value << ", expected "
                                    << expected[i].address << "=" << expected[i].value;
  }

  const uint64_t cpld = host::kCpldWindowOffset, fpga = host::kFpgaMainOffset;
  const std::vector<Bar0Write> writes = {
      // Reference code 0 into CPLD and FPGA, twice (initialisation, commit).
      // The FPGA register carries its shadow, the ready bit read back with it.
      {cpld + 0x40, 0}, {fpga + 0x30, 0}, {cpld + 0x40, 0}, {fpga + 0x30, 0x10},
      // Clock enable, one lock-lost strobe with it.
      {cpld + 0x40, 0x1000}, {cpld + 0x40, 0x1100},
      // Converter reset pulses: initialisation, link bring-up.
      {cpld + 0x300, 1}, {cpld + 0x300, 0}, {cpld + 0x300, 1}, {cpld + 0x300, 0},
      // Front end: common bit 4, each channel's defaults (bit 29).
      {cpld + 0x44, 0x10}, {cpld + 0x30, 0x20000000}, {cpld + 0x34, 0x20000000},
  };
  EXPECT_EQ(bar0Writes(), writes);

  EXPECT_TRUE(hw_.lmk.loaded());
  EXPECT_TRUE(hw_.link.synced());
  EXPECT_FALSE(hw_.cpld.lockLost());
  EXPECT_TRUE(d.fpga.isMgtUp());
  tStatus r;
  EXPECT_EQ(d.clocking.readSettings(r).adjustDacCode, 0x8000);
  EXPECT_EQ(r.getCode(), 0);
  d.mainDac.readSettings(r);
  d.afe.readSettings(0, r);
  d.afe.readSettings(1, r);
  EXPECT_EQ(r.getCode(), 0);
}

// Each first commit's settle time passes inside its initialisation: the
// adjust DAC's second for clocking, the main DAC's second, 60 ms per
// front-end channel (the settling timer's destructor does not wait).
TEST_F(BringUpTest, InitialisationsWaitOutTheirFirstSettleTimes) {
  ClockDriver d(hw_);
  tStatus s;
  EXPECT_GE(simulatedNs([&] { d.clocking.initialize(s); }), 1000 * kMs);
  EXPECT_GE(simulatedNs([&] { d.mainDac.initialize(s); }), 1000 * kMs);
  d.clocking.setMainDacPrimitive(&d.mainDac);
  d.clocking.setFpga(&d.fpga);
  d.clocking.bringUpJesdLink(s);
  // Each channel: 1 ms + 9 ms of muting inside its 60 ms.
  const uint64_t afeNs = simulatedNs([&] { d.afe.initialize(s); });
  EXPECT_GE(afeNs, 2 * 60 * kMs);
  EXPECT_LT(afeNs, 2 * 70 * kMs);
  EXPECT_EQ(s.getCode(), 0);
}

// A second full load on the loaded map: the reset carries 0x149 as the
// first load left it, and the flush the two fixed registers' values that
// the first load wrote after its own flush; the rest is the same bytes.
TEST_F(BringUpTest, ASecondLoadOnTheSameMapCarriesWhatTheFirstLeft) {
  ClockDriver d(hw_);
  tStatus s;
  d.clocking.initialize(s);
  ASSERT_EQ(s.getCode(), 0);
  hw_.bus.clearTransfers();
  d.clocking.loadClockChip(s);
  EXPECT_EQ(s.getCode(), 0);
  TransferLogBuilder b;
  b.writes(1, {{0x000, 0x80}, {0x149, 0x03}});
  const std::pair<uint32_t, uint32_t> ids[] = {{0x003, 0x06}, {0x004, 0xD0}, {0x005, 0x5B},
                                               {0x006, 0x20}, {0x00C, 0x51}, {0x00D, 0x04}};
  for (const auto& [a, v] : ids) b.read(1, a, v);
  Writes flush = lmkLoadFlush(1);
  for (auto& [a, v] : flush) {
    if (a == 0x171) v = 0xAA;
    if (a == 0x172) v = 0x02;
  }
  b.writes(1, flush);
  b.writes(1, kLmkFixedAfterLoad);
  const std::vector<SpiTransfer> seen = hw_.bus.transfers();
  ASSERT_EQ(seen.size(), b.log.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], b.log[i]) << "transfer " << i << std::hex << ": " << seen[i].address
                                 << "=" << seen[i].value << ", expected " << b.log[i].address
                                 << "=" << b.log[i].value;
  }
  EXPECT_TRUE(hw_.lmk.loaded());
}

TEST_F(BringUpTest, ClockingOptionZeroLoadsTheOtherOutputFormat) {
  ClockDriver d(hw_, 0);
  tStatus s;
  d.clocking.initialize(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(hw_.lmk.value(0x137), 0x11u);
  EXPECT_TRUE(hw_.lmk.loaded());
}

TEST_F(BringUpTest, WrongClockChipIdentityStopsBeforeTheLoad) {
  hw_.lmk.setIdentity(0x005, 0x5C);
  ClockDriver d(hw_);
  tStatus s;
  d.clocking.initialize(s);
  EXPECT_EQ(s.getCode(), kIdentity);
  // Reset and identity only; the clocking registers untouched.
  const Writes reset = hw_.writesTo(1);
  EXPECT_EQ(reset, kLmkReset);
  EXPECT_FALSE(hw_.lmk.loaded());
  EXPECT_EQ(hw_.cpld.clockingCtrl(), 0u);
  tStatus r;
  const vqzorvikkbdtypes::ClockingSettings got = d.clocking.readSettings(r);
  EXPECT_EQ(r.getCode(), kInvalidForDevice);
  EXPECT_EQ(got.adjustDacCode, 0x8000);
  EXPECT_EQ(got.referenceMode, 0u);
}

TEST_F(BringUpTest, ConverterIdentity) {
  struct Case {
    uint32_t config127;
    int64_t code;
  } cases[] = {{0x0009, 0}, {0x0008, 0}, {0x0010, kIdentity}, {0x0018, kIdentity},
               {0x0000, kIdentity}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config127);
    hw_.dac.setConfig127(c.config127);
    ClockDriver d(hw_);
    tStatus s;
    d.mainDac.selfTest(s);
    EXPECT_EQ(s.getCode(), c.code);
  }
}

}  // namespace
}  // namespace clocktest
