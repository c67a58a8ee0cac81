// The register-level models of the FPGA blocks and the CPLD window: reset
// values, strobes, status bits, the latched alarm, the all-ones switch, and
// what they report.
#include <gtest/gtest.h>

#include "host/bar0.h"
#include "host/registerTable.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_iomem.h"

namespace {

// Mounts the blocks in a BAR0 window and reaches them through the kernel layer's memory calls on
// the window's address, so that layer's own checks apply as well.
class BlockModels : public ::testing::Test {
 protected:
  host::Bar0Window bar0;
  host::FpgaAndCpldBlocks blocks;
  uint8_t* base = nullptr;
  void SetUp() override {
    blocks.mountIn(bar0);
    base = bar0.memory();
  }
  void TearDown() override { blocks.unmountFrom(bar0); }
  uint32_t rd(uint64_t offset) { return nVQKIX100_memoryRead32(base + offset); }
  void wr(uint64_t offset, uint32_t v) { nVQKIX100_memoryWrite32(base + offset, v); }
  // Taking the reports also empties the list. Each call therefore counts what happened since the
  // last one, which lets the loops below expect the same number every round.
  size_t reports() { return host::takeViolations().size(); }
};

TEST_F(BlockModels, RegistersAnswerAsTheHardwareDoes) {
  // Each row runs in the order reset read, hardware bits set, write, read back. The expected value
  // mixes both sources: with 0x10 from the hardware and 0x0F written, 0x1F comes back.
  struct Case {
    const char* what;
    uint64_t offset;
    uint32_t hardware;   // set before the write (status bits, read-only values)
    uint32_t written;
    uint32_t readBack;
    uint32_t atReset = 0;
  };
  // In the alarm row the written ones clear bits: 0x11111 without 0x10010 leaves 0x01101. In the
  // JESD 0x20 row the upper half stays the hardware's 0x000F and the lower half takes the written
  // 0x0033.
  const Case cases[] = {
      {"plain read-write", 0x8000C, 0, 0x12345678, 0x12345678},
      {"FPGA clocking status bit 4 ignores writes", 0x80030, 0x10, 0x0F, 0x1F, 0x10},
      {"FPGA 0x58 strobes read 0, bits 12 and 24-31 the hardware's", 0x80058, 0xEA001000,
       0x15001111, 0xEA001000, 0xEA000000},
      {"software error register: every bit a strobe", 0x80060, 0, 0xFFFFFFFF, 0},
      {"JESD 0x00 bits 1-3", 0x80100, 0x6, 0xF, 0x7},
      {"JESD 0x20 bits 16-31", 0x80120, 0x000F0000, 0xFFFF0033, 0x000F0033},
      // Bit 8: the transmitter is not ready.
      {"JESD 0x60 bits 8-10", 0x80160, 0x200, 0x7FF, 0x3FF, 0x100},
      {"CPLD 0x40 bit 4, strobe bit 8", 0x81040, 0x0, 0x11F, 0x0F},
      // Idle at reset; the start keeps the master busy for the next read.
      {"CPLD 0x20C bits 12 and 16, strobes 0, 4, 8", 0x8120C, 0x11000, 0x11000111, 0x11011000,
       0x10000},
      {"flash 0x10 bit 12 idle", 0x80310, 0, 0x3, 0x1003},
      {"aux 0x10: the read side is another register", 0x81010, 0x101, 0x1013, 0x101},
      {"FPGA 0x38: ones clear the latched alarm", 0x80038, 0x11111, 0x10010, 0x01101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The flash register resets to 0x1000, which is given here and not in its row, whose atReset
    // keeps the default 0.
    EXPECT_EQ(rd(c.offset), c.offset == 0x80310 ? 0x1000u : c.atReset) << "reset";
    // The cast is not checked, so each offset in the table has to lie in a TableBlock.
    host::TableBlock* block = static_cast<host::TableBlock*>(bar0.blockAt(c.offset));
    uint64_t blockBase = 0;
    bar0.blockAt(c.offset, &blockBase);
    // The block counts from its own start: 0x81040 in the block at 0x81000 is register 0x40.
    block->setHardware(static_cast<uint32_t>(c.offset - blockBase), c.hardware);
    wr(c.offset, c.written);
    EXPECT_EQ(rd(c.offset), c.readBack);
    // The block keeps the raw value, strobes included, even where reading back gives 0, as for the
    // error register.
    EXPECT_EQ(block->written(static_cast<uint32_t>(c.offset - blockBase)), c.written);
    EXPECT_EQ(reports(), 0u);
  }
}

TEST_F(BlockModels, WrongAccessesAreReported) {
  struct Case {
    const char* what;
    uint64_t offset;
    bool write;
  };
  const Case cases[] = {
      {"write of the read-only signature", 0x80000, true},
      {"write of a DRP result register", 0x80210, true},
      {"read of a write-only JESD register", 0x80144, false},
      {"read of the DRP command register", 0x80200, false},
      {"read of the CPLD flash control register", 0x81084, false},
      {"write of an ADC word", 0x81650, true},
      {"read where no register lies", 0x80010, false},
      {"write where no register lies", 0x81654, true},
      {"misaligned read", 0x80002, false},
      {"write of the flash read data", 0x80308, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.write) {
      wr(c.offset, 1);
    } else {
      // The value read does not matter here, just the report it causes.
      rd(c.offset);
    }
    // The kernel layer reports a misaligned access too.
    EXPECT_EQ(reports(), c.offset % 4 ? 2u : 1u);
  }
  // Not 32 bits wide.
  nVQKIX100_memoryWrite8(base + 0x8000C, 1);
  EXPECT_EQ(nVQKIX100_memoryRead16(base + 0x8000C), 0u);
  // One report for the 8-bit write and one for the 16-bit read. The address is aligned for both,
  // so no misalignment report is added.
  EXPECT_EQ(reports(), 2u);
}

TEST_F(BlockModels, ReadOnlyValuesAndTheAllOnesSwitch) {
  blocks.main.setHardware(0x00, 0xAFFEC7ED);
  blocks.cpld.setHardware(0x20, 0xF0015AFE);
  blocks.cpld.setHardware(0x650, 0x12345);
  EXPECT_EQ(rd(0x80000), 0xAFFEC7EDu);
  EXPECT_EQ(rd(0x81020), 0xF0015AFEu);
  EXPECT_EQ(rd(0x81650), 0x12345u);
  blocks.cpld.setReadsAllOnes(true);
  EXPECT_EQ(rd(0x81020), 0xFFFFFFFFu);
  // This register was given no value above, so the switch covers more than the registers that were
  // set.
  EXPECT_EQ(rd(0x8102C), 0xFFFFFFFFu);
  EXPECT_EQ(rd(0x80000), 0xAFFEC7EDu) << "only the switched block";
  EXPECT_EQ(reports(), 0u);
}

}  // namespace
