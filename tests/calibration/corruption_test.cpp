// A damaged record in each section of a fully written flash, by a bit
// flipped in the array or in one transfer: what every kind then reports.
#include <gtest/gtest.h>

#include "storeFixture.h"

namespace {

using namespace vqtest;

struct CorruptionTest : StoreTest {
  void SetUp() override {
    layDefaultDirectory();
    lay(kUserData, makeRecord(0x2222, {1, 2, 3}));
    lay(kExternal, externalRecord(0x55, 6, 7, {8, 9}));
    lay(kSelfCal, selfCalCopy(10, 11, {12, 13}));
    lay(kSelector, selectorRecord(1));
  }
  struct Seen {
    bool userCorrupt, extCorrupt, selfCorrupt;
    int64_t user, ext, self;
  };
  Seen see() {
    Seen s{store->isUserDataCorrupt(), store->isExternalCalCorrupt(), store->isSelfCalCorrupt(),
           0, 0, 0};
    tStatus u, e, c;
    store->getUserDataSize(u);
    store->getExternalCalSize(e);
    store->getSelfCalSize(c);
    s.user = u.getCode();
    s.ext = e.getCode();
    s.self = c.getCode();
    return s;
  }
};

TEST_F(CorruptionTest, EachSectionReportsItsOwnCode) {
  struct Case {
    const char* section;
    uint32_t address;   // a byte of the record: header, data or CRC
    bool userCorrupt, extCorrupt, selfCorrupt;
    int64_t user, ext, self;
  } const cases[] = {
      {"directory tag", 0x0, false, false, false, kBlankDirectory, kBlankDirectory,
       kBlankDirectory},
      {"directory word", 0x12, false, false, false, kBlankDirectory, kBlankDirectory,
       kBlankDirectory},
      {"user data", kUserData + 9, true, false, false, kCorruptRecord, 0, 0},
      {"user data crc", kUserData + 12, true, false, false, kCorruptRecord, 0, 0},
      {"external header", kExternal + 12, false, true, false, 0, kExternalCorrupt, 0},
      {"external data", kExternal + 29, false, true, false, 0, kExternalCorrupt, 0},
      {"active copy", kSelfCal + 21, false, false, true, 0, 0, kSelfCorrupt},
      {"active copy length", kSelfCal + 4, false, false, true, 0, 0, kSelfCorrupt},
  };
  for (const Case& c : cases) {
    {
      SCOPED_TRACE(c.section);
      SetUp();
      board.flash.flipArrayBit(c.address, 2);
      ASSERT_EQ(bringUp(), 0);
      const Seen s = see();
      EXPECT_EQ(s.userCorrupt, c.userCorrupt);
      EXPECT_EQ(s.extCorrupt, c.extCorrupt);
      EXPECT_EQ(s.selfCorrupt, c.selfCorrupt);
      EXPECT_EQ(s.user, c.user);
      EXPECT_EQ(s.ext, c.ext);
      EXPECT_EQ(s.self, c.self);
      store.reset();
    }
  }
}

// A bit flipped in one transfer fails that load's CRC; the record is read
// again at its next use and served sound, never with the flipped bit. The
// directory is read once, at bring-up.
TEST_F(CorruptionTest, AFlipInOneTransferIsNeverServed) {
  for (uint32_t address : {kUserData + 9, kExternal + 29, kSelfCal + 21, 0x12u}) {
    SCOPED_TRACE(address);
    SetUp();
    board.flash.flipOnRead(address, 0x04, 1);
    ASSERT_EQ(bringUp(), 0);
    const bool directory = address == 0x12u;
    UserBytes user(8), ext(8);
    auto u = user.buffer();
    auto e = ext.buffer();
    tStatus su, se;
    // The user data are first read here, so the flip hits this read.
    EXPECT_EQ(store->isUserDataCorrupt(), address == kUserData + 9);
    store->readUserData(u, su);
    store->readExternalCal(e, se);
    const SelfCalView self = readSelfCal(*store);
    if (directory) {
      EXPECT_EQ(su.getCode(), kBlankDirectory);
      EXPECT_EQ(se.getCode(), kBlankDirectory);
      EXPECT_EQ(self.code, kBlankDirectory);
    } else {
      EXPECT_EQ(su.getCode(), 0);
      EXPECT_EQ(se.getCode(), 0);
      EXPECT_EQ(user.content(), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
      EXPECT_EQ(ext.content(), (Bytes{8, 9, 0, 0, 0, 0, 0, 0}));
      EXPECT_EQ(self, (SelfCalView{0, 10, 11, {12, 13}}));
    }
    store.reset();
  }
}

TEST_F(CorruptionTest, ACorruptSelectorIsRewrittenAtBringUp) {
  board.flash.flipArrayBit(kSelector + 8, 0);
  ASSERT_EQ(bringUp(), 0);
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(1));
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 10, 11, {12, 13}}));
}

TEST_F(CorruptionTest, ASelectorWithAValidByteTwoIsLeftUntilTheNextCommitWritesZero) {
  lay(kSelector, selectorRecord(2));
  ASSERT_EQ(bringUp(), 0);
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(2));
  UserBytes data(Bytes{0x77});
  auto buffer = data.buffer();
  tStatus s;
  store->writeSelfCal(buffer, 1, 2, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(0));
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 1, 2, {0x77}}));
}

TEST_F(CorruptionTest, ARecordChangingBetweenItsTwoReadsIsNotCorrupt) {
  // The user-data record grows between the header read and the full read.
  int reads = 0;
  board.flash.setAfterRead([&](uint32_t address) {
    if (address == kUserData + 4 && ++reads == 1) board.flash.array()[kUserData + 4] = 2;
  });
  ASSERT_EQ(bringUp(), 0);
  EXPECT_FALSE(store->isUserDataCorrupt());
  board.flash.setAfterRead(nullptr);
  tStatus s;
  EXPECT_EQ(store->getUserDataSize(s), 0u);
  EXPECT_EQ(s.getCode(), kCorruptRecord);
}

}  // namespace
