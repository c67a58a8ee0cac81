// A record window on the simulated flash: how reads and stores split into
// commands, which sectors a store erases, and what it leaves erased.
#include <gtest/gtest.h>

#include "flashFixture.h"
#include "source/nonvolatileMemory/ZorvikFlashAccessor.h"

namespace {

using host::S25FlashModel;
using vqtest::Bytes;
using vqtest::tStatus;
using vqzorvikkbd::ZorvikFlashAccessor;
using vqzorvikkbd::ZorvikFlashMemory;

// The members are built in declaration order and the later ones need the earlier: the flash object
// takes the address of board.registers and the status built. Moving flash above board would hand
// it a set that does not exist yet.
struct FlashAccessorTest : testing::Test {
  host::SimulatedTime time;
  vqtest::FlashBoard board;
  tStatus built;
  ZorvikFlashMemory flash{&board.registers, built};

  void SetUp() override {
    tStatus s;
    flash.initialize(s);
    // Clearing after initialize keeps the driver's start-up traffic out of the tests that expect
    // an exact or an empty log.
    board.flash.clearLog();
  }
  // (command, count, address) of the transfers and erases in the log.
  struct Op {
    uint8_t code;
    uint32_t count;
    uint32_t address;
    bool operator==(const Op&) const = default;
  };
  // Write enables and status reads are left out. The number of status reads follows the busy time,
  // so comparing the whole log would tie the tests to the simulated timing.
  std::vector<Op> ops() const {
    std::vector<Op> out;
    for (const auto& e : board.flash.log()) {
      if (e.code == S25FlashModel::kRead || e.code == S25FlashModel::kProgram ||
          e.code == S25FlashModel::kErase) {
        out.push_back({e.code, e.count, e.address});
      }
    }
    return out;
  }
};

constexpr uint8_t R = S25FlashModel::kRead;
constexpr uint8_t P = S25FlashModel::kProgram;
constexpr uint8_t E = S25FlashModel::kErase;

// A transfer carries four bytes while four or more are left, then single bytes: 5 is 4 + 1, 3 is 1
// + 1 + 1 and 6 is 4 + 1 + 1.
TEST_F(FlashAccessorTest, TransfersSplitIntoWordsThenBytes) {
  ZorvikFlashAccessor window(&flash, 0x200000, built);
  const Bytes data = vqtest::pattern(5, 1);
  tStatus s;
  window.write(data.data(), 5, s);
  EXPECT_EQ(ops(), (std::vector<Op>{{E, 0, 0x200000}, {P, 4, 0x200000}, {P, 1, 0x200004}}));
  board.flash.clearLog();
  // The sector was erased by the store before, yet it is erased again. A store does not keep what
  // an earlier one left in the same sector, so the five bytes above are gone after this.
  window.writeAt(0x100, data.data(), 3, s);
  EXPECT_EQ(ops(), (std::vector<Op>{{E, 0, 0x200000}, {P, 1, 0x200100}, {P, 1, 0x200101},
                                    {P, 1, 0x200102}}));
  board.flash.clearLog();
  board.flash.load(0x200000, "\x01\x02\x03\x04\x05\x06", 6);
  uint8_t out[6] = {};
  window.read(out, 6, s);
  EXPECT_EQ(ops(), (std::vector<Op>{{R, 4, 0x200000}, {R, 1, 0x200004}, {R, 1, 0x200005}}));
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(s.getCode(), 0);
}

TEST_F(FlashAccessorTest, AStoreOfNothingIssuesNoCommand) {
  ZorvikFlashAccessor window(&flash, 0, built);
  tStatus s;
  window.write(nullptr, 0, s);
  window.read(nullptr, 0, s);
  EXPECT_TRUE(board.flash.log().empty());
}

TEST_F(FlashAccessorTest, FortyFourBytesAtZeroEraseSectorZeroAndLeaveTheRestBlank) {
  board.flash.fill(0, 0x20000, 0x00);   // old contents everywhere
  ZorvikFlashAccessor window(&flash, 0, built);
  const Bytes data = vqtest::pattern(44, 3);
  tStatus s;
  window.write(data.data(), 44, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(board.flash.count(S25FlashModel::kErase), 1u);
  EXPECT_EQ(board.flash.bytes(0, 44), data);
  EXPECT_EQ(board.flash.bytes(44, 0x10000 - 44), Bytes(0x10000 - 44, 0xFF));
  EXPECT_EQ(board.flash.bytes(0x10000, 4), Bytes(4, 0x00));   // sector 1 untouched
}

TEST_F(FlashAccessorTest, AStoreAcrossASectorBoundaryErasesBothFirst) {
  // The window starts at 0x2FFFC, so four of the eight bytes fall into sector 2 and four into
  // sector 3. Both erases come before the first program; an erase after it could wipe fresh data.
  ZorvikFlashAccessor window(&flash, 0x30000 - 4, built);
  const Bytes data = vqtest::pattern(8, 5);
  tStatus s;
  window.write(data.data(), 8, s);
  EXPECT_EQ(ops(), (std::vector<Op>{{E, 0, 0x20000}, {E, 0, 0x30000}, {P, 4, 0x2FFFC},
                                    {P, 4, 0x30000}}));
}

TEST_F(FlashAccessorTest, OffsetStoreErasesOnlyItsOwnSector) {
  board.flash.fill(0x200000, 0x20000, 0x11);
  ZorvikFlashAccessor window(&flash, 0x200000, built);
  const Bytes data = {1, 2, 3, 4};
  tStatus s;
  // The erase follows base plus offset, 0x200000 + 0x10000 = 0x210000. The sector holding the
  // window's base keeps its 0x11 bytes.
  window.writeAt(0x10000, data.data(), 4, s);
  EXPECT_EQ(ops(), (std::vector<Op>{{E, 0, 0x210000}, {P, 4, 0x210000}}));
  EXPECT_EQ(board.flash.bytes(0x200000, 4), Bytes(4, 0x11));
}

TEST_F(FlashAccessorTest, BaseLimitAndStoresPastTheEnd) {
  tStatus last;
  // 0xFFFFFF is the last address of the 16 MiB chip and a valid base. One higher is refused by the
  // constructor, with a code of its own.
  ZorvikFlashAccessor lastByte(&flash, 0xFFFFFF, last);
  EXPECT_EQ(last.getCode(), 0);
  tStatus beyond;
  ZorvikFlashAccessor outside(&flash, 0x1000000, beyond);
  EXPECT_EQ(beyond.getCode(), -52003);
  // A store whose last byte lies past the end: -52005 before any erase.
  const Bytes data(4, 0);
  tStatus s;
  lastByte.write(data.data(), 4, s);
  EXPECT_EQ(s.getCode(), -52005);
  EXPECT_TRUE(board.flash.log().empty());
  // A read fills what lies before the first bad address.
  ZorvikFlashAccessor nearEnd(&flash, 0xFFFFFC, built);
  uint8_t out[8];
  std::memset(out, 0xAA, sizeof out);
  board.flash.fill(0xFFFFFC, 4, 0x5A);
  tStatus r;
  // The first word covers 0xFFFFFC to 0xFFFFFF and succeeds. The second would start at 0x1000000
  // and is refused, so the caller gets an error together with four valid bytes.
  nearEnd.read(out, 8, r);
  EXPECT_EQ(r.getCode(), -52005);
  EXPECT_EQ(Bytes(out, out + 4), Bytes(4, 0x5A));
}

TEST_F(FlashAccessorTest, AFailedEraseEndsTheStoreThere) {
  ZorvikFlashAccessor window(&flash, 0x20000 - 4, built);
  board.flash.resetOperationCount();
  // Operations count from 0 after the reset, so this fails the first erase. The store spans
  // sectors 1 and 2; neither the second erase nor a program may follow.
  board.flash.failOperation(0);
  const Bytes data(8, 0);
  tStatus s;
  window.write(data.data(), 8, s);
  EXPECT_EQ(s.getCode(), -52018);
  EXPECT_EQ(ops(), (std::vector<Op>{{E, 0, 0x10000}}));
}

}  // namespace
