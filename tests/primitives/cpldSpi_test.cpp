// The front-end CPLD object and its SPI master on the simulated CPLD window
// and SPI bus: identity and error checks, the pulses, and the transfers as
// the window and the chips saw them.
#include <gtest/gtest.h>

#include "boardRig.h"
#include "host/violations.h"
#include "source/zorvikPrimitives/ZorvikCpld.h"
#include "vqPeloTools/pixDispatcher.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/status/statusCodes.h"

namespace {

using nVQKORAS100::tStatus;
using vqtest::BoardAccess;
using vqtest::R;
using vqtest::W;
using vqzorvikkbd::ZorvikCpld;

constexpr int64_t kNotReady = -52018;
constexpr int64_t kIdentity = static_cast<int32_t>(0xbffa9145u);
constexpr int64_t kCpldError = static_cast<int32_t>(0xbffa90e1u);

class CpldObject : public ::testing::Test {
 protected:
  vqtest::BoardRig rig;
  ZorvikCpld cpld{rig.layout.getLargeWindows()};
};

TEST_F(CpldObject, ConstructionTouchesNothing) {
  rig.startLog();
  ZorvikCpld other(rig.layout.getLargeWindows());
  EXPECT_TRUE(rig.takeLog(true).empty());
}

TEST_F(CpldObject, PulsesAndSignature) {
  rig.startLog();
  tStatus s;
  cpld.initializeAuxInterface(s);
  cpld.checkSignature(s);
  cpld.initialize(s);
  cpld.prepareReconfig(s);
  cpld.initialize(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(rig.takeLog(), (std::vector<BoardAccess>{
                               W("cpld", 0x10, 0x1), R("cpld", 0x20, 0xF0015AFE),
                               W("cpld", 0x500, 0x1), W("cpld", 0x500, 0x10),
                               W("cpld", 0x500, 0x1)}));
  EXPECT_EQ(rig.blocks.cpld.auxInterfacePulses(), 1u);
  EXPECT_EQ(rig.blocks.cpld.initialisePulses(), 2u);
  EXPECT_EQ(rig.blocks.cpld.reconfigurePulses(), 1u);
  for (uint32_t wrong : {0u, 0xF0015AFFu, 0xFFFFFFFFu}) {
    rig.blocks.cpld.setHardware(0x20, wrong);
    tStatus w;
    cpld.checkSignature(w);
    EXPECT_EQ(w.getCode(), kIdentity);
  }
}

TEST_F(CpldObject, SelfTestAndHardwareStatusPrecedence) {
  struct Case {
    uint32_t errors;
    int64_t selfTest;
    int64_t hardware;
  };
  const Case cases[] = {
      {0x00000, 0, 0},
      {0x00001, kIdentity, kNotReady},
      {0x00100, kIdentity, kCpldError},
      {0x00101, kIdentity, kCpldError},   // bit 8 is checked first
      {0x01000, kIdentity, kNotReady},
      {0x10000, kIdentity, kNotReady},
      {0x11100, kIdentity, kCpldError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "0x500 reads 0x" << std::hex << c.errors);
    rig.blocks.cpld.setHardware(0x500, c.errors);
    tStatus a, b;
    cpld.selfTest(a);
    cpld.checkHardwareStatus(b);
    EXPECT_EQ(a.getCode(), c.selfTest);
    EXPECT_EQ(b.getCode(), c.hardware);
  }
  // A wrong signature fails the self test before the error flags are read.
  rig.blocks.cpld.setHardware(0x500, 0);
  rig.blocks.cpld.setHardware(0x20, 0);
  rig.startLog();
  tStatus s;
  cpld.selfTest(s);
  EXPECT_EQ(s.getCode(), kIdentity);
  EXPECT_EQ(rig.takeLog(), (std::vector<BoardAccess>{R("cpld", 0x20, 0)}));
}

TEST_F(CpldObject, ReadsAndWritesGoThroughTheMasterRegisters) {
  rig.spi.poke(1, 0x13, 0xAB);
  rig.startLog();
  tStatus s;
  EXPECT_EQ(cpld.spiRead(1, 0x13, s), 0xABu);
  EXPECT_EQ(s.getCode(), 0);
  // Idle check, address, start (chip select 1, read), the transfer, one
  // busy read, done, the data.
  EXPECT_EQ(rig.takeLog(), (std::vector<BoardAccess>{
                               R("cpld", 0x20C, 0x10000), W("cpld", 0x208, 0x13),
                               W("cpld", 0x20C, 0x11010001), R("spi1", 0x13, 0xAB),
                               R("cpld", 0x20C, 0x11000000), R("cpld", 0x20C, 0x11010000),
                               R("cpld", 0x200, 0xAB)}));
  // The same register again: the address is not written again.
  EXPECT_EQ(cpld.spiRead(1, 0x13, s), 0xABu);
  auto log = rig.takeLog();
  EXPECT_EQ(vqtest::BoardRig::writes(log),
            (std::vector<BoardAccess>{W("cpld", 0x20C, 0x11010001)}));
  // A write: address, data, start (chip select 0, write).
  cpld.spiWrite(0, 0x22, 0x1B1B, s);
  cpld.spiWrite(0, 0x22, 0x1B1B, s);   // same data: only the control word
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(vqtest::BoardRig::writes(rig.takeLog()),
            (std::vector<BoardAccess>{W("cpld", 0x208, 0x22), W("cpld", 0x204, 0x1B1B),
                                      W("cpld", 0x20C, 0x00010001), W("spi0", 0x22, 0x1B1B),
                                      W("cpld", 0x20C, 0x00010001), W("spi0", 0x22, 0x1B1B)}));
  EXPECT_EQ(rig.spi.peek(0, 0x22), 0x1B1Bu);
}

TEST_F(CpldObject, AFailedTransferIsReportedAndItsErrorCleared) {
  rig.spi.failTransfer(1);
  rig.startLog();
  tStatus s;
  cpld.spiWrite(2, 0, 0x328000, s);
  EXPECT_EQ(s.getCode(), kNotReady);
  const auto log = rig.takeLog();
  EXPECT_EQ(vqtest::BoardRig::count(log, 'w', "cpld", 0x20C), 2u);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), W("cpld", 0x20C, 0x20011100));   // the clear, error carried back
  // The next transfer finds the master idle.
  tStatus next;
  cpld.spiWrite(2, 0, 0x328000, next);
  EXPECT_EQ(next.getCode(), 0);
  EXPECT_EQ(rig.takeLog().front(), R("cpld", 0x20C, 0x20010000));
  EXPECT_EQ(rig.dac.words(), std::vector<uint32_t>{0x328000});
}

TEST_F(CpldObject, DoneNeverSetTimesOutWithoutAClear) {
  rig.blocks.cpld.setSpiBusyReads(host::CpldBlock::kForever);
  const uint64_t start = host::nowNs();
  tStatus s;
  cpld.spiWrite(1, 0x100, 0x55, s);
  EXPECT_EQ(s.getCode(), kNotReady);
  EXPECT_GE(host::nowNs() - start, 1000000000u);
  EXPECT_EQ(rig.blocks.cpld.writeCount(0x20C), 1u);   // the start, no clear
  // The next transfer waits for the done bit before starting: another
  // second, and no start while the master is busy.
  const uint64_t again = host::nowNs();
  tStatus t;
  cpld.spiRead(1, 0x100, t);
  EXPECT_EQ(t.getCode(), kNotReady);
  EXPECT_GE(host::nowNs() - again, 1000000000u);
  EXPECT_EQ(rig.blocks.cpld.spiStarts(), 1u);
}

// A write that finds the master still busy from an earlier transfer writes
// neither address nor data nor a start; an error on entry touches nothing.
TEST_F(CpldObject, AWriteBehindABusyMasterOrAnErrorWritesNothing) {
  rig.blocks.cpld.setSpiBusyReads(host::CpldBlock::kForever);
  tStatus first;
  cpld.spiWrite(1, 0x100, 0x55, first);
  EXPECT_EQ(first.getCode(), kNotReady);
  rig.startLog();
  tStatus s;
  cpld.spiWrite(1, 0x101, 0x66, s);
  EXPECT_EQ(s.getCode(), kNotReady);
  EXPECT_TRUE(vqtest::BoardRig::writes(rig.takeLog()).empty());
  EXPECT_EQ(rig.blocks.cpld.spiStarts(), 1u);
  tStatus failed;
  failed.setCode(-52018, "test", "here", 1);
  cpld.spiWrite(1, 0x102, 0x77, failed);
  EXPECT_EQ(cpld.spiRead(1, 0x102, failed), 0u);
  EXPECT_EQ(failed.getCode(), -52018);
  EXPECT_TRUE(rig.takeLog().empty());
}

// Chip selects 16 and up do not fit the 4-bit field (16 would reach chip
// select 0): refused before any register access.
TEST_F(CpldObject, AChipSelectPastTheFieldIsRefused) {
  for (uint32_t chipSelect : {16u, 17u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(chipSelect);
    rig.startLog();
    tStatus r, w;
    EXPECT_EQ(cpld.spiRead(chipSelect, 0x13, r), 0u);
    cpld.spiWrite(chipSelect, 0x22, 0x1B1B, w);
    EXPECT_EQ(r.getCode(), -52005);
    EXPECT_EQ(w.getCode(), -52005);
    EXPECT_TRUE(rig.takeLog(true).empty());
  }
  EXPECT_EQ(rig.blocks.cpld.spiStarts(), 0u);
}

TEST_F(CpldObject, TheModelReportsMisuseOfTheMaster) {
  // Driven by hand: what a wrong driver would do.
  uint8_t* bar = rig.bar0.memory();
  auto wr = [&](uint32_t offset, uint32_t v) {
    nVQKIX100_memoryWrite32(bar + host::kCpldWindowOffset + offset, v);
  };
  rig.blocks.cpld.setSpiBusyReads(5);
  wr(0x20C, 0x30000001);   // chip select 3
  EXPECT_EQ(host::takeViolations().size(), 1u);
  wr(0x20C, 0x10000001);   // started while busy
  EXPECT_EQ(host::takeViolations().size(), 1u);
  wr(0x208, 0x5);          // address changed mid-transfer
  wr(0x204, 0x5);          // data changed mid-transfer
  EXPECT_EQ(host::takeViolations().size(), 2u);
}

TEST_F(CpldObject, RegistersItsTwoMapsByName) {
  vqpelotools::tPixDispatcher registry;
  tStatus s;
  cpld.registerRegMaps(registry, s);
  EXPECT_EQ(registry.getNumberOfRegistrations(), 2u);
  cpld.unregisterRegMaps(registry, s);
  EXPECT_EQ(registry.getNumberOfRegistrations(), 0u);
  EXPECT_EQ(s.getCode(), 0);
}

}  // namespace
