// The adjustment DACs through the board's bank, the chip's map and the
// CPLD's SPI master, on both chips: the command word each output's write
// sends, and the map's other indexes.
#include <gtest/gtest.h>

#include "boardRig.h"
#include "driverDoubles/boardHolders.h"
#include "source/zorvikPrimitives/ZorvikAdjustmentDacBank.h"
#include "source/zorvikPrimitives/ZorvikCpld.h"
#include "vqkora/status/statusCodes.h"

namespace {

using nVQKORAS100::tStatus;
using Form = host::AdjustmentDacChip::Form;
using vqzorvikkbd::AdjustmentDac;
using vqzorvikkbd::ZorvikAdjustmentDacBank;

// Members are built in the order of their declaration, and each part takes what stands above it:
// cpld needs rig, registers needs cpld, and bank needs registers and a status to report into. Keep
// this order.
struct DacRig {
  explicit DacRig(Form form, uint32_t variant)
      : rig(form), cpld(rig.layout.getLargeWindows()), registers(variant, &cpld),
        bank(variant, registers, status) {}
  AdjustmentDac* dac(int i) {
    switch (i) {
      case 0: return bank.getDacA();
      case 1: return bank.getDacB();
      case 2: return bank.getDacC();
      default: return bank.getDacD();
    }
  }
  tStatus status;
  vqtest::BoardRig rig;
  vqzorvikkbd::ZorvikCpld cpld;
  vqzorvikkbd::ZorvikAdjustmentDacRegisters registers;
  ZorvikAdjustmentDacBank bank;
};

TEST(AdjustmentDacs, EachOutputOfBothChipsSendsItsWriteAndUpdateWord) {
  struct Case {
    Form form;
    uint32_t variant;
    uint32_t words[4];   // for code 0x8000 on DAC A to D
  };
  // The low 16 bits carry the code and the byte above them picks the output. The first chip counts
  // its outputs, 0x18 to 0x1B; the second sets one bit for each, 1, 2, 4 and 8 under the 3.
  const Case cases[] = {
      {Form::kAd5664, 0, {0x188000, 0x198000, 0x1A8000, 0x1B8000}},
      {Form::kAd5686, 1, {0x318000, 0x328000, 0x348000, 0x388000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    DacRig r(c.form, c.variant);
    ASSERT_EQ(r.status.getCode(), 0);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      r.rig.startLog();
      tStatus s;
      EXPECT_TRUE(r.dac(i)->writeDac(0x8000, s));
      // An unchanged code is sent again, so each call costs one transfer. words() gathers them,
      // hence the clearWords() before the next output.
      EXPECT_TRUE(r.dac(i)->writeDac(0x8000, s));   // written again
      EXPECT_EQ(s.getCode(), 0);
      const auto log = r.rig.takeLog();
      EXPECT_EQ(vqtest::BoardRig::count(log, 'w', "spi2", 0), 2u);
      EXPECT_EQ(r.rig.dac.words(), (std::vector<uint32_t>{c.words[i], c.words[i]}));
      EXPECT_EQ(r.rig.dac.dacs()[i].output, 0x8000);
      r.rig.dac.clearWords();
    }
  }
}

TEST(AdjustmentDacs, AnSpiFailureKeepsTheRegisterDirty) {
  DacRig r(Form::kAd5686, 1);
  // The next transfer fails, yet writeDac still returns true: the status alone tells of the
  // failure.
  r.rig.spi.failTransfer(1);
  tStatus s;
  EXPECT_TRUE(r.dac(1)->writeDac(0x1234, s));
  EXPECT_EQ(s.getCode(), -52018);
  auto* reg = &r.registers.getAd5686RegMap()->dacB;
  EXPECT_EQ(reg->dirty, 1);
  // Bit 16 stands above the code 0x1234 while the write is pending; a successful write clears it
  // together with dirty.
  EXPECT_EQ(reg->shadow, 0x11234u);
  // With an error in the status nothing changes or goes out.
  EXPECT_TRUE(r.dac(1)->writeDac(0x4321, s));
  EXPECT_EQ(reg->shadow, 0x11234u);
  // The error in s blocks further writes, so the repeat needs a fresh status. The chip took no
  // word from the failed transfer, so just one is recorded.
  tStatus next;
  EXPECT_TRUE(r.dac(1)->writeDac(0x1234, next));
  EXPECT_EQ(next.getCode(), 0);
  EXPECT_EQ(reg->shadow, 0x1234u);
  EXPECT_EQ(reg->dirty, 0);
  EXPECT_EQ(r.rig.dac.words(), std::vector<uint32_t>{0x321234});
}

TEST(AdjustmentDacs, MapIndexesOtherThanTheValues) {
  struct Case {
    Form form;
    uint32_t variant;
    uint32_t index;
    uint32_t value;
    int64_t code;
    std::vector<uint32_t> words;
  };
  // Index 7 sends nothing for 0 and a word of the chip's own for 1. At index 2, bit 16 of the
  // value picks the command: 0x1ABCD sends 0x18ABCD, 0x0ABCD sends 0x00ABCD. Index 11 is refused
  // and nothing goes out.
  const Case cases[] = {
      {Form::kAd5664, 0, 7, 0, 0, {}},
      {Form::kAd5664, 0, 7, 1, 0, {0x290001}},
      {Form::kAd5686, 1, 7, 0, 0, {}},
      {Form::kAd5686, 1, 7, 1, 0, {0x620000}},
      {Form::kAd5664, 0, 2, 0x1ABCD, 0, {0x18ABCD}},
      {Form::kAd5664, 0, 2, 0x0ABCD, 0, {0x00ABCD}},
      {Form::kAd5686, 1, 10, 0x3, 0, {0x400003}},
      {Form::kAd5664, 0, 11, 1, -52003, {}},
      {Form::kAd5686, 1, 11, 1, -52003, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variant << " index " << c.index);
    DacRig r(c.form, c.variant);
    tStatus s;
    if (c.variant == 0) {
      r.registers.getAd5664RegMap()->write(0x80000000u | c.index, c.value, true, s, 0);
    } else {
      r.registers.getAd5686RegMap()->write(0x80000000u | c.index, c.value, true, s, 0);
    }
    EXPECT_EQ(s.getCode(), c.code);
    EXPECT_EQ(r.rig.dac.words(), c.words);
  }
}

TEST(AdjustmentDacs, AVariantTheHolderDoesNotKnowBuildsNoBank) {
  vqtest::BoardRig rig;
  vqzorvikkbd::ZorvikCpld cpld(rig.layout.getLargeWindows());
  vqzorvikkbd::ZorvikAdjustmentDacRegisters registers(2, &cpld);
  tStatus s;
  // A constructor can't return an error, so this one leaves it in the status; check that before
  // using an output, as getDacA() gives null here.
  ZorvikAdjustmentDacBank bank(2, registers, s);
  EXPECT_EQ(s.getCode(), -52002);
  EXPECT_EQ(bank.getDacA(), nullptr);
}

}  // namespace
