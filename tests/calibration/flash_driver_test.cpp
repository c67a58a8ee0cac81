// The serial flash driver's command sequences on the simulated controller:
// what reaches the registers, limits, time-outs and flash errors.
#include <gtest/gtest.h>

#include "flashFixture.h"

namespace {

using host::S25FlashModel;
using vqtest::Access;
using vqtest::flashAccesses;
using vqtest::kFlashAddressReg;
using vqtest::kFlashCapabilityReg;
using vqtest::kFlashControlReg;
using vqtest::kFlashReadDataReg;
using vqtest::kFlashWriteDataReg;
using vqtest::kRd;
using vqtest::kWr;
using vqtest::tStatus;
using vqzorvikkbd::ZorvikFlashMemory;

// Set in the control register while the controller can take a command. The driver polls it before
// it starts anything.
constexpr uint32_t kIdle = 1u << 12;
// Written as 1 to start a command. It reads back as 0 once the controller is idle, as the read
// sequence below shows.
constexpr uint32_t kStart = 1u << 8;

// The control word the driver is expected to write: byte count from bit 16 up, start and idle
// bits, command in the low bits. For example control(4, 4) is 0x40000 + 0x1000 + 0x100 + 4 =
// 0x41104.
uint32_t control(uint32_t count, uint32_t command) { return count << 16 | kStart | kIdle | command; }

// Every test starts with an initialized driver, a four-byte transfer limit, an empty command log
// and an empty trace. Tests that need another capability set it and call initialize again.
struct FlashDriverTest : testing::Test {
  host::SimulatedTime time;
  vqtest::FlashBoard board;
  tStatus built;
  ZorvikFlashMemory flash{&board.registers, built};

  void SetUp() override {
    // This has to precede initialize, which is where the driver takes the value over. The low part
    // is the transfer limit and bit 16 the flag.
    board.flash.setCapability(0x10004);   // 4 bytes, flag set
    tStatus s;
    flash.initialize(s);
    // A fatal failure in SetUp keeps the test body from running, so no test works on a driver that
    // did not start.
    ASSERT_EQ(s.getCode(), 0);
    board.flash.clearLog();
    host::startTrace();
    host::takeTrace();
  }
  void TearDown() override { host::stopTrace(); }
  // Taking the trace also empties it. A second call returns just the accesses made since the
  // first, which several tests use to look at one step alone.
  std::vector<Access> accesses() { return flashAccesses(host::takeTrace()); }
};

TEST_F(FlashDriverTest, InitializeTakesTheCapabilityBetweenTwoIdleWaits) {
  EXPECT_EQ(flash.getMaxTransferSize(), 4u);
  EXPECT_TRUE(flash.getCapabilityFlag());
  vqtest::FlashBoard other;
  other.flash.setCapability(0x00100);
  tStatus s;
  ZorvikFlashMemory second(&other.registers, s);
  // Before initialize the limit is a default of 4, not the 0x100 this controller reports.
  EXPECT_EQ(second.getMaxTransferSize(), 4u);   // until initialize
  host::takeTrace();
  second.initialize(s);
  EXPECT_EQ(second.getMaxTransferSize(), 0x100u);
  EXPECT_FALSE(second.getCapabilityFlag());
  EXPECT_EQ(accesses(), (std::vector<Access>{{kRd, kFlashControlReg, kIdle},
                                             {kRd, kFlashCapabilityReg, 0x100},
                                             {kRd, kFlashControlReg, kIdle}}));
}

// The data register delivers the lowest address in the low byte, so the bytes 11 22 33 44 read as
// 0x44332211, and a two-byte read gives 0x2211.
TEST_F(FlashDriverTest, ReadSequenceWritesTheIdleBitBackAndTheAddressOnce) {
  board.flash.load(0x123456, "\x11\x22\x33\x44", 4);
  tStatus s;
  EXPECT_EQ(flash.read(0x123456, 4, s), 0x44332211u);
  EXPECT_EQ(flash.read(0x123456, 2, s), 0x2211u);
  EXPECT_EQ(s.getCode(), 0);
  // The second read's first poll still shows count 4 and command 4 from the read before it. The
  // new control word must replace both, not merge with them: count 2 is expected, not 6.
  const std::vector<Access> expected = {
      {kRd, kFlashControlReg, kIdle},
      {kWr, kFlashAddressReg, 0x123456},
      {kWr, kFlashControlReg, control(4, 4)},
      {kRd, kFlashControlReg, 4u << 16 | kIdle | 4},
      {kRd, kFlashReadDataReg, 0x44332211u},
      // Same address: no address write.
      {kRd, kFlashControlReg, 4u << 16 | kIdle | 4},
      {kWr, kFlashControlReg, control(2, 4)},
      {kRd, kFlashControlReg, 2u << 16 | kIdle | 4},
      {kRd, kFlashReadDataReg, 0x2211u},
  };
  EXPECT_EQ(accesses(), expected);
}

TEST_F(FlashDriverTest, ProgramAndEraseSequences) {
  tStatus s;
  flash.program(0x10, 4, 0xA1B2C3D4u, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(board.flash.bytes(0x10, 4), (vqtest::Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
  // Commands in order: write enable, program, status reads until WIP clears,
  // and the error check's status read.
  const auto& log = board.flash.log();
  // Guards the indexing below. The number of status reads depends on timing, so just a lower bound
  // is checked.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0].code, S25FlashModel::kWriteEnable);
  EXPECT_EQ(log[1].code, S25FlashModel::kProgram);
  EXPECT_EQ(log[1].address, 0x10u);
  EXPECT_EQ(log[1].data, 0xA1B2C3D4u);
  for (size_t i = 2; i < log.size(); ++i) EXPECT_EQ(log[i].code, S25FlashModel::kReadStatus);
  const auto trace = accesses();
  ASSERT_GE(trace.size(), 5u);
  EXPECT_EQ(trace[0], (Access{kRd, kFlashControlReg, kIdle}));
  // The first write to the controller is the write enable itself, with count 0 and no address
  // write ahead of it.
  EXPECT_EQ(trace[1], (Access{kWr, kFlashControlReg, control(0, 5)}));
  board.flash.clearLog();
  flash.eraseSector(0x10000, s);
  EXPECT_EQ(s.getCode(), 0);
  ASSERT_GE(board.flash.log().size(), 3u);
  // Index 0 holds the write enable that goes before the erase. The erase carries the sector's
  // address and a count of 0, since it moves no data.
  EXPECT_EQ(board.flash.log()[1].code, S25FlashModel::kErase);
  EXPECT_EQ(board.flash.log()[1].address, 0x10000u);
  EXPECT_EQ(board.flash.log()[1].count, 0u);
}

TEST_F(FlashDriverTest, AddressAndCountLimits) {
  // Both bad addresses have zeros in their low 24 bits. A driver that cut the address to the
  // chip's width before checking would read address 0 and report success.
  struct Case {
    uint64_t address;
    uint32_t length;
    int64_t code;
  } const cases[] = {
      {0xFFFFFF, 1, 0},
      {0x1000000, 1, -52005},
      {0xFFFFFF + 1ull + 0x100000000ull, 1, -52005},
      {0, 4, 0},
      {0, 5, -52005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    tStatus s;
    // Drops the accesses of the case before, so the empty trace proves that this refused call
    // touched no register.
    host::takeTrace();
    flash.read(c.address, c.length, s);
    EXPECT_EQ(s.getCode(), c.code);
    if (c.code != 0) {
      EXPECT_TRUE(accesses().empty());
    }
  }
  // Only the start address is checked: the model sees a read past the end.
  tStatus s;
  // Address 0xFFFFFE passes the check although two of the four bytes lie beyond the chip. Callers
  // have to keep the end of a transfer in range themselves.
  flash.read(0xFFFFFE, 4, s);
  EXPECT_EQ(s.getCode(), 0);
  vqtest::expectOnlyViolation("past the end");
  tStatus bad;
  flash.eraseSector(0x1000000, bad);
  EXPECT_EQ(bad.getCode(), -52005);
}

TEST_F(FlashDriverTest, ControllerReportingFewerThanFourBytesFailsEveryWordTransfer) {
  board.flash.setCapability(2);
  tStatus s;
  // The new limit of 2 takes effect here. Four bytes are then over the limit for reads and
  // programs alike, while a two-byte read still goes through.
  flash.initialize(s);
  tStatus r, p;
  flash.read(0, 4, r);
  flash.program(0, 4, 0, p);
  EXPECT_EQ(r.getCode(), -52005);
  EXPECT_EQ(p.getCode(), -52005);
  tStatus ok;
  flash.read(0, 2, ok);
  EXPECT_EQ(ok.getCode(), 0);
}

TEST_F(FlashDriverTest, SectorArithmetic) {
  tStatus s;
  // Sectors are 64 KiB, so 255 * 0x10000 = 0xFF0000, and 0x21FFFF, the last byte of its sector,
  // maps back to 0x21.
  EXPECT_EQ(flash.sectorToAddress(255, s), 0xFF0000u);
  EXPECT_EQ(flash.addressToSector(0xFFFFFF, s), 255u);
  EXPECT_EQ(flash.addressToSector(0x21FFFF, s), 0x21u);
  EXPECT_EQ(s.getCode(), 0);
  tStatus bad;
  // A refused conversion returns 0, which is also the valid result for sector 0. Callers must look
  // at the status to tell the two apart.
  EXPECT_EQ(flash.sectorToAddress(256, bad), 0u);
  EXPECT_EQ(bad.getCode(), -52005);
  tStatus badAddress;
  EXPECT_EQ(flash.addressToSector(0x1000000, badAddress), 0u);
  EXPECT_EQ(badAddress.getCode(), -52005);
  EXPECT_EQ(flash.getSize(), 0x1000000u);
}

TEST_F(FlashDriverTest, ControllerNeverIdleTimesOutAfterOneLastPoll) {
  // Each register read costs 50 us of simulated time, so the one-second time-out is reached within
  // about 20000 polls.
  board.flash.setReadLatency(50000);
  board.flash.setNeverIdle(true);
  const uint64_t start = host::nowNs();
  tStatus s;
  flash.read(0, 4, s);
  EXPECT_EQ(s.getCode(), -52018);
  EXPECT_GE(host::nowNs() - start, 1000000000ull);
  EXPECT_LT(host::nowNs() - start, 1010000000ull);
  // Nothing but control polls: no command after the failure.
  for (const Access& a : accesses()) EXPECT_EQ(a, (Access{kRd, kFlashControlReg, 0}));
}

TEST_F(FlashDriverTest, ControllerIdleByTheLastPollCountsAsIdle) {
  // Busy for exactly the time-out after the start.
  board.flash.setReadLatency(50000);
  // The first value is how long a transfer keeps the controller busy, here one second, the same as
  // the time-out. The read still has to succeed because the poll made at the deadline decides.
  board.flash.setTiming({1000000000ull, 5000, 20000});
  tStatus s;
  flash.read(0, 4, s);
  EXPECT_EQ(s.getCode(), 0);
  board.flash.setTiming(S25FlashModel::kTestTiming);
  // Here idleness depends on the number of polls instead of on time, so the driver must keep
  // polling and not give up after the first busy answer.
  board.flash.setIdleAfterPolls(3);
  tStatus t;
  flash.read(4, 4, t);
  EXPECT_EQ(t.getCode(), 0);
}

TEST_F(FlashDriverTest, FlashStillWritingAfterFiveSecondsFailsOnlyWhenTheLastReadSaysSo) {
  // Slow register reads keep the number of polls small.
  board.flash.setReadLatency(200000);
  // The chip reports a write in progress for good, so the program can end just by its five-second
  // time-out. At 200 us a read that is about 25000 polls.
  board.flash.setWipStuck(true);
  const uint64_t start = host::nowNs();
  tStatus stuck;
  flash.program(0, 4, 0, stuck);
  EXPECT_EQ(stuck.getCode(), -52018);
  EXPECT_GE(host::nowNs() - start, 5000000000ull);
  // No command after the failure but status reads.
  ASSERT_FALSE(board.flash.log().empty());
  EXPECT_EQ(board.flash.log().back().code, S25FlashModel::kReadStatus);
  board.flash.setWipStuck(false);
  // Resets chip and register map together, so the map's remembered register values match the
  // controller again. The driver is initialized anew before its next command.
  board.reboot();
  // WIP clears right at the time-out: the last read decides for success.
  board.flash.setTiming({2000, 5000000000ull, 20000});
  tStatus s;
  flash.initialize(s);
  flash.program(8, 4, 0, s);
  EXPECT_EQ(s.getCode(), 0);
}

TEST_F(FlashDriverTest, EraseOrProgramErrorAfterTheBusyWait) {
  for (bool erase : {false, true}) {
    SCOPED_TRACE(erase);
    board.flash.resetOperationCount();
    // Armed anew in each round, so that the round's first erase or program is the one that fails.
    board.flash.failOperation(0);
    tStatus s;
    if (erase) {
      flash.eraseSector(0x20000, s);
    } else {
      flash.program(0x100, 1, 0, s);
    }
    EXPECT_EQ(s.getCode(), -52018);
    // Sticky: the next operation fails too, until the switch clears them.
    tStatus next;
    flash.program(erase ? 0x201 : 0x200, 1, 0, next);
    EXPECT_EQ(next.getCode(), -52018);
    // Clears the error bits. Without it the second round would start with the error of the first
    // and could not show that its own operation failed.
    board.reboot();
    tStatus i;
    flash.initialize(i);
  }
  // With this setting the chip drops the error bits when the next operation starts. The failed
  // program still reports its error, but the one after it succeeds.
  board.flash.setErrorsClearedByNextOperation(true);
  board.flash.resetOperationCount();
  board.flash.failOperation(0);
  tStatus s, next;
  flash.program(0x300, 1, 0, s);
  flash.program(0x301, 1, 0, next);
  EXPECT_EQ(s.getCode(), -52018);
  EXPECT_EQ(next.getCode(), 0);
}

TEST_F(FlashDriverTest, AnErrorAlreadyInTheStatusTouchesNoRegister) {
  tStatus failed;
  // A status that holds an error turns each driver call below into a no-op. Queries return zeros,
  // and the first error stays in the status unchanged.
  failed.setCode(-52007, "t", "t", 1);
  flash.initialize(failed);
  flash.read(0, 4, failed);
  flash.program(0, 4, 0, failed);
  flash.eraseSector(0, failed);
  flash.writeEnable(failed);
  const auto flags = flash.readStatus(failed);
  flash.checkForErrors(failed);
  flash.waitWhileBusy(failed);
  EXPECT_EQ(flash.sectorToAddress(1, failed), 0u);
  EXPECT_FALSE(flags.writeInProgress || flags.writeEnableLatch || flags.eraseError ||
               flags.programError);
  EXPECT_TRUE(accesses().empty());
  EXPECT_EQ(failed.getCode(), -52007);
}

TEST_F(FlashDriverTest, ReadStatusGivesTheFourFlags) {
  tStatus s;
  flash.writeEnable(s);
  auto flags = flash.readStatus(s);
  EXPECT_TRUE(flags.writeEnableLatch);
  EXPECT_FALSE(flags.writeInProgress);
  EXPECT_EQ(s.getCode(), 0);
  // A program leaves WIP set for its time; the latch is gone.
  flash.writeEnable(s);
  board.flash.setTiming({2000, 1000000, 20000});
  // The chip stays busy for 1 ms, and program waits that out before it returns. The status read
  // afterwards therefore shows no write in progress, and the program has used up the write enable
  // latch.
  flash.program(0, 1, 0, s);
  board.flash.setTiming(S25FlashModel::kTestTiming);
  flags = flash.readStatus(s);
  EXPECT_FALSE(flags.writeInProgress);
  EXPECT_FALSE(flags.writeEnableLatch);
}

TEST_F(FlashDriverTest, RegistersOutsideTheMappedWindowReportNotFound) {
  // A map whose window ends before the controller's control register.
  zorvikRegMaps::tS25FlashRegMap shortMap(&board.window, 0, 0, 0x10);
  auto set = vqzorvikkbd::makeS25FlashRegisterSet(shortMap);
  tStatus s;
  ZorvikFlashMemory clipped(&set, s);
  // The control register sits at offset 0x10, just past the map's limit of 0x10. Initialize polls
  // that register first, so it fails before it reaches the hardware.
  clipped.initialize(s);
  EXPECT_EQ(s.getCode(), -52006);
  EXPECT_TRUE(accesses().empty());
}

}  // namespace

namespace {

// The board's own flash controller (the one mounted with the other FPGA
// blocks) runs the flash driver once a chip is attached.
TEST(BoardFlashController, TheMountedControllerTakesAChip) {
  host::SimulatedTime time;
  host::Bar0Window bar0;
  host::FpgaAndCpldBlocks blocks;
  blocks.mountIn(bar0);
  EXPECT_FALSE(blocks.flash.chipAttached());
  // The mounted controller comes without a chip. It has to be attached before memory is loaded and
  // the driver is started.
  blocks.flash.attachChip();
  blocks.flash.load(0x1000, "\xAA\xBB\xCC\xDD", 4);
  pix::RegisterWindow window{reinterpret_cast<uint64_t>(bar0.memory()) + host::kFlashControllerOffset,
                             host::kFpgaBlockSize};
  zorvikRegMaps::tS25FlashRegMap map(&window, 0, 0, 0xFFFFFFFFu);
  auto registers = vqzorvikkbd::makeS25FlashRegisterSet(map);
  vqtest::tStatus s;
  vqzorvikkbd::ZorvikFlashMemory flash(&registers, s);
  flash.initialize(s);
  EXPECT_EQ(flash.read(0x1000, 4, s), 0xDDCCBBAAu);
  flash.eraseSector(0x10000, s);
  EXPECT_EQ(s.getCode(), 0);
  // Done by hand here because no fixture does it. The blocks are destroyed before bar0, which must
  // not keep them mounted past that point.
  blocks.unmountFrom(bar0);
}

}  // namespace
