// The calibration store from bring-up on: the directory, the sections it
// builds or the placeholders it falls back to, the guards, format.
#include <gtest/gtest.h>

#include "storeFixture.h"

namespace {

using namespace vqtest;
using host::S25FlashModel;

// Every store operation's code on this store, in slot order, with the
// three corruption queries.
struct Codes {
  // Answers of the corruption queries, taken before any operation runs. A section that is absent
  // or replaced by a placeholder answers false, so false alone does not mean that data are there.
  bool extCorrupt, selfCorrupt, userCorrupt;
  std::vector<int64_t> codes;
};
// Meant for a store that refuses everything: the sizes and reads must give 0, and the shared
// outputs must still be 0 at the end. On a store with good sections the writes at the end would go
// through to the flash.
Codes allCodes(vqzorvikkbd::NonvolatileMemory& m) {
  Codes c{m.isExternalCalCorrupt(), m.isSelfCalCorrupt(), m.isUserDataCorrupt(), {}};
  UserBytes user(Bytes{1, 2});
  auto buffer = user.buffer();
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  // Each operation gets a fresh status. An error stays in a status, so with a shared one the first
  // refusal would hide the codes of all the later operations.
  auto run = [&](auto op) {
    tStatus s;
    op(s);
    c.codes.push_back(s.getCode());
  };
  run([&](tStatus& s) { EXPECT_EQ(m.getExternalCalSize(s), 0u); });
  run([&](tStatus& s) { EXPECT_EQ(m.readExternalCal(buffer, s), 0u); });
  run([&](tStatus& s) { m.getExternalCalPasswordHash(u32, s); });
  run([&](tStatus& s) { m.getCalDueDate(u64, s); });
  run([&](tStatus& s) { m.getExternalCalVerificationTime(u64, s); });
  run([&](tStatus& s) { EXPECT_EQ(m.getSelfCalSize(s), 0u); });
  run([&](tStatus& s) { EXPECT_EQ(m.readSelfCal(buffer, s), 0u); });
  run([&](tStatus& s) { m.getSelfCalTime(u64, s); });
  run([&](tStatus& s) { m.getSelfCalValue(u32, s); });
  run([&](tStatus& s) { EXPECT_EQ(m.getUserDataSize(s), 0u); });
  run([&](tStatus& s) { EXPECT_EQ(m.readUserData(buffer, s), 0u); });
  run([&](tStatus& s) { m.writeUserData(buffer, s); });
  run([&](tStatus& s) { m.writeSelfCal(buffer, 1, 2, s); });
  run([&](tStatus& s) { m.writeExternalCal(buffer, 3, s); });
  run([&](tStatus& s) { m.setExternalCalPasswordHash(1, s); });
  run([&](tStatus& s) { m.setCalDueDate(1, s); });
  run([&](tStatus& s) { m.setExternalCalVerificationTime(1, s); });
  // The getters share these two outputs, so one stray store of a nonzero value in any of them
  // shows here, unless a later getter puts 0 back.
  EXPECT_EQ(u32, 0u);
  EXPECT_EQ(u64, 0u);
  return c;
}

TEST_F(StoreTest, BlankFlashServesNothingAndWritesNothing) {
  EXPECT_EQ(bringUp(), 0);
  // Leaves only the traffic of the operations themselves in the log, so the counts below say
  // nothing about bring-up.
  board.flash.clearLog();
  const Codes c = allCodes(*store);
  EXPECT_FALSE(c.extCorrupt || c.selfCorrupt || c.userCorrupt);
  for (int64_t code : c.codes) EXPECT_EQ(code, kBlankDirectory);
  EXPECT_EQ(board.flash.count(S25FlashModel::kErase), 0u);
  EXPECT_EQ(board.flash.count(S25FlashModel::kProgram), 0u);
}

TEST_F(StoreTest, BeforeInitializeEveryOperationReportsNoSection) {
  tStatus s;
  // Built directly instead of through bringUp(), which would initialise it. The empty log at the
  // end therefore covers the constructor as well as the refused operations.
  vqzorvikkbd::ZorvikNonvolatileMemory fresh(&board.registers, s);
  const Codes c = allCodes(fresh);
  EXPECT_FALSE(c.extCorrupt || c.selfCorrupt || c.userCorrupt);
  for (int64_t code : c.codes) EXPECT_EQ(code, kNoSection);
  EXPECT_TRUE(board.flash.log().empty());
}

TEST_F(StoreTest, ARegionOfSizeZeroGetsItsPlaceholderAndTheOthersWork) {
  // Only the user data size is 0; its address stays valid. Initialisation still succeeds, and the
  // user data operations report kRegionAbsent rather than the blank directory code.
  lay(0, makeRecord(0x1111, directoryData(kUserData, 0, kSelfCal, kRegionSize, kExternal,
                                          kRegionSize)));
  EXPECT_EQ(bringUp(), 0);
  tStatus s;
  EXPECT_EQ(store->getUserDataSize(s), 0u);
  EXPECT_EQ(s.getCode(), kRegionAbsent);
  UserBytes data(Bytes{9, 8, 7});
  auto buffer = data.buffer();
  // A second status is needed because s already holds kRegionAbsent, and an operation given a
  // failed status keeps that error.
  tStatus w;
  store->writeSelfCal(buffer, 5, 6, w);
  store->writeExternalCal(buffer, 0x1234, w);
  EXPECT_EQ(w.getCode(), 0);
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 5, 6, {9, 8, 7}}));
}

// The directory needs eight words, 32 bytes. With 31 the last size word is cut short and
// initialisation fails; with 40 the eight extra bytes are accepted and ignored.
TEST_F(StoreTest, DirectoryLengths) {
  struct Case {
    size_t dataBytes;
    int64_t code;
  } const cases[] = {{31, kRecordRange}, {32, 0}, {40, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataBytes);
    // Puts the first 64 KiB back to the erased state, so no case sees the previous directory. The
    // regions are not cleared, but no case writes user data, so that region stays blank
    // throughout.
    board.flash.fill(0, 0x10000, 0xFF);
    Bytes d = defaultDirectoryData();
    // Cuts the default data to 31 bytes, leaves 32 as they are, or pads to 40 with 0x77. The
    // record is made afterwards, so its length and CRC fit in each case and only the data length
    // is at fault.
    d.resize(c.dataBytes, 0x77);
    lay(0, makeRecord(0x1111, d));
    EXPECT_EQ(bringUp(), c.code);
    tStatus s;
    store->getUserDataSize(s);
    // A sound default directory on blank regions: the user data are corrupt.
    EXPECT_EQ(s.getCode(), c.code == 0 ? kCorruptRecord : kNoSection);
  }
}

TEST_F(StoreTest, ARegionAddressBeyondTheFlashStopsInitializeThere) {
  // Only the external address is bad. The user data and self calibration sections are built before
  // it is reached, which the checks below rely on.
  lay(0, makeRecord(0x1111, directoryData(kUserData, kRegionSize, kSelfCal, kRegionSize,
                                          0x1000000, kRegionSize)));
  EXPECT_EQ(bringUp(), -52003);
  // The sections before it stay; the external kind has none.
  tStatus user, ext;
  store->getUserDataSize(user);
  store->getExternalCalSize(ext);
  EXPECT_EQ(user.getCode(), kCorruptRecord);
  EXPECT_EQ(ext.getCode(), kNoSection);
  // True proves that this section exists, since a missing one would answer false. It is corrupt
  // because its region is blank.
  EXPECT_TRUE(store->isSelfCalCorrupt());
}

TEST_F(StoreTest, CorruptExternalRecordIsGuardedAndRepairedByAWrite) {
  layDefaultDirectory();
  Bytes ext = externalRecord(0xAAAA, 1, 2, {1, 2, 3});
  // Type and length take 8 bytes, then hash, due date and verification time 20, so the data start
  // at byte 28. Byte 30 is the third data byte: 3 becomes 0x13 and the CRC no longer fits.
  ext[30] ^= 0x10;
  lay(kExternal, ext);
  EXPECT_EQ(bringUp(), 0);
  EXPECT_TRUE(store->isExternalCalCorrupt());
  tStatus s;
  EXPECT_EQ(store->getExternalCalSize(s), 0u);
  EXPECT_EQ(s.getCode(), kExternalCorrupt);
  UserBytes data(Bytes{4, 5});
  auto buffer = data.buffer();
  tStatus w;
  store->writeExternalCal(buffer, 0xBBBB, w);
  EXPECT_EQ(w.getCode(), 0);
  // 34 bytes are 12 of record framing, 20 of fixed fields and 2 of data. The write stores the new
  // hash and sets both times to 0, whatever the corrupt record held.
  EXPECT_EQ(board.flash.bytes(kExternal, 34), externalRecord(0xBBBB, 0, 0, {4, 5}));
  EXPECT_FALSE(store->isExternalCalCorrupt());
}

TEST_F(StoreTest, CorruptUserDataReportTheRecordCodeAndAreRepairedByAWrite) {
  layDefaultDirectory();
  Bytes user = makeRecord(0x2222, {1, 2, 3});
  // The last byte belongs to the CRC, so here the data are intact and the check value is wrong.
  user.back() ^= 1;
  lay(kUserData, user);
  EXPECT_EQ(bringUp(), 0);
  EXPECT_TRUE(store->isUserDataCorrupt());
  UserBytes out(4);
  auto buffer = out.buffer();
  tStatus size, read;
  store->getUserDataSize(size);
  store->readUserData(buffer, read);
  EXPECT_EQ(size.getCode(), kCorruptRecord);
  EXPECT_EQ(read.getCode(), kCorruptRecord);
  // An empty write still makes a valid record of 12 bytes: type, length 0 and CRC. Size 0 without
  // an error thus means empty data, not a missing or corrupt section.
  UserBytes empty(Bytes{});
  auto emptyBuffer = empty.buffer();
  tStatus w;
  store->writeUserData(emptyBuffer, w);
  EXPECT_EQ(w.getCode(), 0);
  EXPECT_EQ(board.flash.bytes(kUserData, 12), makeRecord(0x2222, {}));
  EXPECT_EQ(store->getUserDataSize(w), 0u);
}

TEST_F(StoreTest, ReadsReturnTheStoredSizeAndCopyWhatFits) {
  layDefaultDirectory();
  lay(kUserData, makeRecord(0x2222, pattern(10, 1)));
  ASSERT_EQ(bringUp(), 0);
  UserBytes small(3);
  auto buffer = small.buffer();
  tStatus s;
  // The return value is the stored size, 10, not the 3 bytes copied, so a caller can tell that its
  // buffer was too small.
  EXPECT_EQ(store->readUserData(buffer, s), 10u);
  const Bytes stored = pattern(10, 1);
  EXPECT_EQ(small.content(), Bytes(stored.begin(), stored.begin() + 3));
}

TEST_F(StoreTest, AGuardedOperationKeepsAnEarlierError) {
  layDefaultDirectory();
  ASSERT_EQ(bringUp(), 0);
  tStatus s;
  // The external region is blank, so these calls would otherwise report kExternalCorrupt. The
  // preset code must survive them.
  s.setCode(-52007, "t", "t", 1);
  // Nonzero, so that a getter which clears its output on refusal would be noticed.
  uint64_t date = 42;
  store->getCalDueDate(date, s);
  EXPECT_EQ(store->getExternalCalSize(s), 0u);
  EXPECT_EQ(s.getCode(), -52007);
  EXPECT_EQ(date, 42u);
}

TEST_F(StoreTest, FormatOnBlankFlashWritesExactlyTheDefaultDirectory) {
  // Programming flash can only turn ones into zeros, so the directory cannot be written over these
  // zeros without an erase.
  board.flash.fill(0, 0x10000, 0x00);   // sector 0 held something else
  lay(0, Bytes(4, 0xFF));                // but no directory
  EXPECT_EQ(bringUp(), 0);
  tStatus s;
  store->format(s);
  EXPECT_EQ(s.getCode(), 0);
  // 44 bytes built from the directory's words with the test's CRC.
  Bytes expected;
  putLe32(expected, 0x1111);
  putLe32(expected, 32);
  for (uint32_t w : {0x01000000u, 0x01000000u, 0x200000u, 0x200000u, 0x600000u, 0x200000u,
                     0x400000u, 0x200000u}) {
    putLe32(expected, w);
  }
  // The CRC covers the 40 bytes before it: type, length and the eight data words.
  putLe32(expected, zlibCrc(expected.data(), expected.size()));
  ASSERT_EQ(expected.size(), 44u);
  EXPECT_EQ(board.flash.bytes(0, 44), expected);
  // The rest of the sector must read as erased, which shows that the old zeros are gone and
  // nothing was programmed behind the record.
  EXPECT_EQ(board.flash.bytes(44, 0x10000 - 44), Bytes(0x10000 - 44, 0xFF));
  EXPECT_EQ(board.flash.count(S25FlashModel::kErase), 1u);
  // The store keeps its placeholders; a new one reads the directory.
  tStatus before;
  store->getUserDataSize(before);
  EXPECT_EQ(before.getCode(), kBlankDirectory);
  EXPECT_EQ(bringUp(), 0);
  EXPECT_TRUE(store->isUserDataCorrupt());
}

TEST_F(StoreTest, FormatOnTheDefaultDirectoryWritesNothing) {
  layDefaultDirectory();
  ASSERT_EQ(bringUp(), 0);
  // Bring-up on blank regions erases and programs the selector, which would otherwise be counted
  // against format.
  board.flash.clearLog();
  tStatus s;
  store->format(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(board.flash.count(S25FlashModel::kErase), 0u);
  EXPECT_EQ(board.flash.count(S25FlashModel::kProgram), 0u);
}

TEST_F(StoreTest, BringUpOnBlankRegionsWritesOnlyTheSelector) {
  layDefaultDirectory();
  ASSERT_EQ(bringUp(), 0);
  // The log is not cleared after bring-up here, because the selector write is what is being
  // tested: one erase, then a record of 13 bytes, 12 of framing and 1 of data.
  EXPECT_EQ(board.flash.count(S25FlashModel::kErase), 1u);
  EXPECT_EQ(board.flash.bytes(kSelector, 13), selectorRecord(1));
  EXPECT_TRUE(store->isSelfCalCorrupt());
  EXPECT_TRUE(store->isExternalCalCorrupt());
  // Preloaded: the sizes and dates come from memory.
  board.flash.clearLog();
  EXPECT_TRUE(store->isSelfCalCorrupt());
  EXPECT_TRUE(store->isUserDataCorrupt());
}

TEST_F(StoreTest, PreloadServesLaterReadsFromMemory) {
  layDefaultDirectory();
  // All the stored fields differ, 11 and 12 here and 5, 6 and 7 in the external record, so a
  // getter that returns the wrong field fails.
  lay(kSelfCal, selfCalCopy(11, 12, {1, 2}));
  lay(kSelector, selectorRecord(1));
  lay(kExternal, externalRecord(5, 6, 7, {3}));
  ASSERT_EQ(bringUp(), 0);
  board.flash.clearLog();
  EXPECT_EQ(readSelfCal(*store), (SelfCalView{0, 11, 12, {1, 2}}));
  tStatus s;
  uint64_t due = 0, verified = 0;
  uint32_t hash = 0;
  store->getCalDueDate(due, s);
  store->getExternalCalVerificationTime(verified, s);
  store->getExternalCalPasswordHash(hash, s);
  EXPECT_EQ(store->getExternalCalSize(s), 1u);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(due, 6u);
  EXPECT_EQ(verified, 7u);
  EXPECT_EQ(hash, 5u);
  // Not even a read command is allowed after bring-up.
  EXPECT_TRUE(board.flash.log().empty());
}

TEST_F(StoreTest, DestructionStoresNothingAndFreesEverything) {
  layDefaultDirectory();
  ASSERT_EQ(bringUp(), 0);
  UserBytes data(Bytes{1});
  auto buffer = data.buffer();
  tStatus s;
  // A change left in a cache by a failed flush is dropped.
  board.flash.resetOperationCount();
  // Operation 0 counts from the reset just above, so the failure hits the first flash operation of
  // the write.
  board.flash.failOperation(0);
  store->writeUserData(buffer, s);
  EXPECT_EQ(s.getCode(), -52018);
  // The board runs again before the store goes, so a flush from the destructor would reach a
  // working flash and appear in the log.
  board.reboot();
  board.flash.clearLog();
  store.reset();
  EXPECT_TRUE(board.flash.log().empty());
}

}  // namespace

namespace {

using namespace vqtest;
using host::S25FlashModel;

// User buffers come from requests: one larger than its region, or at an
// address the process does not own, is refused before any flash command.
TEST_F(StoreTest, UnfitUserBuffersReachNoFlash) {
  layDefaultDirectory();
  ASSERT_EQ(bringUp(), 0);
  board.flash.clearLog();
  // A record adds 12 bytes, so the region holds at most 2097140 data bytes and this buffer has
  // 2097141. The external record needs 20 more for its fixed fields, so the same buffer is too
  // large there too.
  UserBytes tooBig(kRegionSize - 11);   // one byte over the region's room
  auto big = tooBig.buffer();
  tStatus s;
  store->writeUserData(big, s);
  EXPECT_EQ(s.getCode(), -52005);
  tStatus ext;
  store->writeExternalCal(big, 1, ext);
  EXPECT_EQ(ext.getCode(), -52005);
  tStatus built;
  // Building the buffer reports into its own status, so the error checked below comes from the
  // write.
  vqzorvikkbd::nVQKORA000::tUserBuffer bad(nullptr, host::badUserAddress(), 16, built);
  tStatus self;
  store->writeSelfCal(bad, 1, 2, self);
  EXPECT_LT(self.getCode(), 0);
  // Read commands may appear in the log; only erasing and programming are ruled out.
  for (const auto& e : board.flash.log()) {
    EXPECT_NE(e.code, S25FlashModel::kErase);
    EXPECT_NE(e.code, S25FlashModel::kProgram);
  }
  // Nothing staged stays behind: the stored data are unchanged.
  EXPECT_TRUE(store->isUserDataCorrupt());
  EXPECT_TRUE(store->isSelfCalCorrupt());
}

}  // namespace

namespace {

using namespace vqtest;

// Not done by the driver, but safe: a second set-up rebuilds every section
// on windows of its own.
TEST_F(StoreTest, ASecondInitializeLeavesNoSectionOnAFreedWindow) {
  layDefaultDirectory();
  lay(kUserData, makeRecord(0x2222, {4, 5}));
  ASSERT_EQ(bringUp(), 0);
  tStatus again;
  // Called on the live store, without the reset that bringUp() does first. One status serves all
  // the calls that follow, so an error in any of them would still be there at the last check.
  store->initialize(again);
  EXPECT_EQ(again.getCode(), 0);
  EXPECT_EQ(store->getUserDataSize(again), 2u);
  UserBytes data(Bytes{6});
  auto buffer = data.buffer();
  store->writeExternalCal(buffer, 1, again);
  EXPECT_EQ(again.getCode(), 0);
}

}  // namespace
