// Self-calibration in two copies and a selector: commits, the active copy,
// and how an unreadable or damaged selector is settled.
#include <gtest/gtest.h>

#include "source/nonvolatileMemory/SelfCalSectorsManager.h"
#include "storeFixture.h"

namespace {

using namespace vqtest;
using host::S25FlashModel;
using vqzorvikkbd::SelfCalSectorsManager;

struct SelfCalTest : StoreTest {
  void SetUp() override { layDefaultDirectory(); }
  void commit(uint64_t time, uint32_t value, const Bytes& data, int64_t code = 0) {
    UserBytes user(data);
    auto buffer = user.buffer();
    tStatus s;
    store->writeSelfCal(buffer, time, value, s);
    EXPECT_EQ(s.getCode(), code);
  }
};

TEST_F(SelfCalTest, RegionSizeLimitAndCopyAddresses) {
  tStatus f;
  vqzorvikkbd::ZorvikFlashMemory flash(&board.registers, f);
  for (uint32_t size : {0x1F0000u, 0x1EFFFFu}) {
    tStatus s;
    SelfCalSectorsManager m(&flash, 0x4444, 0x100000, size, s);
    EXPECT_EQ(s.getCode(), size == 0x1F0000u ? 0 : -52018);
  }
  tStatus s;
  SelfCalSectorsManager m(&flash, 0x4444, 0x100000, 0x1F0000, s);
  EXPECT_TRUE(board.flash.log().empty());   // construction touches no flash
  tStatus r;
  EXPECT_TRUE(m.reload(r));   // the first copy is blank
  EXPECT_EQ(r.getCode(), kCorruptRecord);
  EXPECT_EQ(board.flash.bytes(0x100000 + 0x1E0000, 13), selectorRecord(1));
  UserBytes user(Bytes{1});
  auto buffer = user.buffer();
  m.write(buffer, 2, 3, s);
  m.flush(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(board.flash.bytes(0x100000 + 0xF0000, 25), selfCalCopy(2, 3, {1}));
  EXPECT_EQ(board.flash.bytes(0x100000 + 0x1E0000, 13), selectorRecord(0));
  // A copy window beyond the flash.
  tStatus beyond;
  SelfCalSectorsManager far(&flash, 0x4444, 0xF00000, 0x1F0000, beyond);
  EXPECT_EQ(beyond.getCode(), -52003);
}

TEST_F(SelfCalTest, FirstCommitOnABlankRegionGoesToTheSecondCopy) {
  ASSERT_EQ(bringUp(), 0);
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(1));
  EXPECT_TRUE(store->isSelfCalCorrupt());
  commit(10, 20, {1, 2, 3});
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(0));
  EXPECT_EQ(board.flash.bytes(kSecondCopy, 27), selfCalCopy(10, 20, {1, 2, 3}));
  EXPECT_FALSE(store->isSelfCalCorrupt());
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 10, 20, {1, 2, 3}}));
}

TEST_F(SelfCalTest, CommitsAlternateBetweenTheCopies) {
  ASSERT_EQ(bringUp(), 0);
  commit(1, 1, {0xA});
  commit(2, 2, {0xB});
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(1));
  EXPECT_EQ(board.flash.bytes(kSelfCal, 25), selfCalCopy(2, 2, {0xB}));
  EXPECT_EQ(board.flash.bytes(kSecondCopy, 25), selfCalCopy(1, 1, {0xA}));
  commit(3, 3, {0xC});
  EXPECT_EQ(board.flash.bytes(kSecondCopy, 25), selfCalCopy(3, 3, {0xC}));
  EXPECT_EQ(bringUp(), 0);
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 3, 3, {0xC}}));
}

TEST_F(SelfCalTest, StagedDataStayUnreadUntilTheCommit) {
  lay(kSelfCal, selfCalCopy(1, 2, {3}));
  lay(kSelector, selectorRecord(1));
  ASSERT_EQ(bringUp(), 0);
  auto* section = store->getSelfCalSection();
  UserBytes user(Bytes{9, 9});
  auto buffer = user.buffer();
  tStatus s;
  section->write(buffer, 7, 8, s);
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 1, 2, {3}}));
  section->flush(s);
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 7, 8, {9, 9}}));
}

TEST_F(SelfCalTest, ACopyWithExactlyTheHeaderHasSizeZero) {
  lay(kSelfCal, selfCalCopy(1, 2, {}));
  lay(kSelector, selectorRecord(1));
  ASSERT_EQ(bringUp(), 0);
  tStatus s;
  EXPECT_EQ(store->getSelfCalSize(s), 0u);
  EXPECT_EQ(s.getCode(), 0);
  lay(kSecondCopy, makeRecord(0x4444, Bytes(11, 0)));
  lay(kSelector, selectorRecord(0));
  ASSERT_EQ(bringUp(), 0);
  tStatus shortCopy;
  EXPECT_EQ(store->getSelfCalSize(shortCopy), 0u);
  EXPECT_EQ(shortCopy.getCode(), -52003);
}

TEST_F(SelfCalTest, SelectorByteTwoIsKeptUntilTheNextCommitWhichWritesZero) {
  lay(kSelfCal, selfCalCopy(1, 2, {3}));
  lay(kSelector, selectorRecord(2));
  ASSERT_EQ(bringUp(), 0);
  tStatus r;
  store->reloadSelfCal(r);
  EXPECT_EQ(r.getCode(), -52018);
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(2));
  commit(5, 6, {7});
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(0));
  EXPECT_EQ(board.flash.bytes(kSecondCopy, 25), selfCalCopy(5, 6, {7}));
  EXPECT_EQ(board.flash.bytes(kSelfCal, 25), selfCalCopy(1, 2, {3}));
}

TEST_F(SelfCalTest, CorruptSelectorWithBothCopiesIntactNamesTheFirst) {
  lay(kSelfCal, selfCalCopy(1, 1, {1}));
  lay(kSecondCopy, selfCalCopy(2, 2, {2}));
  Bytes bad = selectorRecord(0);
  bad[8] ^= 0x40;
  lay(kSelector, bad);
  ASSERT_EQ(bringUp(), 0);
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(1));
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 1, 1, {1}}));
}

// A cut first commit (or a flipped bit) can leave only the second copy
// intact: the new selector names it, and the next commit leaves it alone.
TEST_F(SelfCalTest, CorruptSelectorWithOnlyTheSecondCopyIntactNamesTheSecond) {
  lay(kSecondCopy, selfCalCopy(2, 2, {2}));
  lay(kSelector, Bytes(13, 0xFF));
  ASSERT_EQ(bringUp(), 0);
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(0));
  EXPECT_FALSE(store->isSelfCalCorrupt());
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 2, 2, {2}}));
  commit(3, 3, {3});
  EXPECT_EQ(board.flash.bytes(kSecondCopy, 25), selfCalCopy(2, 2, {2}));
  EXPECT_EQ(board.flash.bytes(kSelfCal, 25), selfCalCopy(3, 3, {3}));
}

TEST_F(SelfCalTest, AFailingStoreOfTheStagedCopyKeepsTheSelectorAndTheOldData) {
  lay(kSelfCal, selfCalCopy(1, 2, {3}));
  lay(kSelector, selectorRecord(1));
  ASSERT_EQ(bringUp(), 0);
  board.flash.resetOperationCount();
  board.flash.failOperation(0);   // the erase of the second copy
  commit(5, 6, {7}, -52018);
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(1));
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 1, 2, {3}}));
  // The staged copy stays dirty: a later flush stores it and flips.
  board.reboot();
  tStatus again;
  store->getSelfCalSection()->flush(again);
  EXPECT_EQ(again.getCode(), 0);
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 5, 6, {7}}));
}

// The preload could not read the selector (a flash error): the active copy
// is settled at the next use, and a commit that cannot settle writes
// nothing rather than overwrite the newest copy.
TEST_F(SelfCalTest, UnreadableSelectorAtBringUpIsSettledAtTheNextUse) {
  lay(kSecondCopy, selfCalCopy(2, 2, {2}));
  lay(kSelfCal, selfCalCopy(1, 1, {1}));
  lay(kSelector, selectorRecord(0));   // the second copy is the newest
  // Every read of the selector fails during bring-up: a controller that
  // stays busy on the reads of the selector's address.
  board.flash.setAfterRead([this](uint32_t address) {
    if (address >= kSelector && address < kSelector + 13) board.flash.setNeverIdle(true);
  });
  board.flash.setReadLatency(100000);
  ASSERT_EQ(bringUp(), 0);
  board.flash.setAfterRead(nullptr);
  board.flash.setReadLatency(0);
  board.reboot();
  board.flash.setNeverIdle(true);
  // A commit now cannot settle: it reports and writes nothing.
  board.flash.clearLog();
  board.flash.setReadLatency(100000);
  commit(3, 3, {3}, -52018);
  board.flash.setNeverIdle(false);
  board.flash.setReadLatency(0);
  board.reboot();
  EXPECT_EQ(board.flash.count(S25FlashModel::kErase), 0u);
  EXPECT_EQ(board.flash.bytes(kSecondCopy, 25), selfCalCopy(2, 2, {2}));
  // With the flash back, the next use settles on the second copy.
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 2, 2, {2}}));
  commit(4, 4, {4});
  EXPECT_EQ(board.flash.bytes(kSecondCopy, 25), selfCalCopy(2, 2, {2}));
  EXPECT_EQ(board.flash.bytes(kSelfCal, 25), selfCalCopy(4, 4, {4}));
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(1));
}

TEST_F(SelfCalTest, TwoSectorCopiesCommitWhole) {
  ASSERT_EQ(bringUp(), 0);
  const Bytes big = pattern(0x10000, 9);   // the copy spans two sectors
  commit(1, 2, big);
  const Bytes copy = selfCalCopy(1, 2, big);
  EXPECT_EQ(board.flash.bytes(kSecondCopy, static_cast<uint32_t>(copy.size())), copy);
  EXPECT_EQ(bringUp(), 0);
  const SelfCalView v = readSelfCal(*store, big.size());
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.data, big);
}

}  // namespace
