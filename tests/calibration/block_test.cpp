// The cached tagged record on an in-memory window: load checks, change
// detection, flushes and what reaches the window.
#include <gtest/gtest.h>

#include "calibrationTestSupport.h"
#include "driverDoubles/memoryStorage.h"
#include "vqhevra/Block.h"

namespace {

using vqhevra::Block;
using vqtest::Bytes;
using vqtest::makeRecord;
using vqtest::MemoryStorage;
using vqtest::tStatus;
using vqtest::UserBytes;
using Call = MemoryStorage::Call;

constexpr uint32_t kTag = 0x2222;
constexpr int64_t kCorrupt = -52024;
// The cast to int32_t makes the value negative before it widens to 64 bits; widened directly it
// would be a large positive number.
constexpr int64_t kRange = static_cast<int32_t>(0xbffa9178u);

// Members are destroyed in reverse order, so noLeaks, declared first, outlives window and built.
// The Blocks are locals of the test bodies and end before the fixture does.
struct BlockTest : testing::Test {
  vqtest::NoLeaks noLeaks;
  MemoryStorage window{0x100};
  tStatus built;
  // Fills the window directly, so nothing is added to window.calls. Bytes beyond the record keep
  // their old content.
  void lay(const Bytes& record) { std::copy(record.begin(), record.end(), window.bytes.begin()); }
  Bytes stored(size_t n) const { return Bytes(window.bytes.begin(), window.bytes.begin() + n); }
};

TEST_F(BlockTest, CorruptRecordsAreToldApart) {
  const Bytes good = makeRecord(kTag, {1, 2, 3});
  Bytes badCrc = good;
  badCrc.back() ^= 1;
  Bytes badTag = good;
  // 0x2222 consists of the bytes 0x22 and 0 only, so 0x23 breaks the tag in either byte order.
  badTag[0] = 0x23;
  Bytes flippedData = good;
  // Data starts at byte 8, after the tag and length, so this turns the data byte 2 into 0x82 while
  // the stored CRC stays the same.
  flippedData[9] ^= 0x80;
  struct Case {
    const char* what;
    Bytes record;
    bool corrupt;
  } const cases[] = {
      {"sound", good, false},
      {"blank", Bytes(0x100, 0xFF), true},
      {"wrong tag", badTag, true},
      {"crc mismatch", badCrc, true},
      {"data bit flipped", flippedData, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStorage w(0x100);
    std::copy(c.record.begin(), c.record.end(), w.bytes.begin());
    Block block(&w, kTag, 0x100, built);
    EXPECT_EQ(block.isCorrupt(), c.corrupt);
    EXPECT_EQ(block.isLoaded(), !c.corrupt);
    tStatus r;
    // The return value means corrupt, not failed: a reload stopped by any other error returns
    // false and reports only through the status.
    EXPECT_EQ(block.reload(r), c.corrupt);
    EXPECT_EQ(r.getCode(), c.corrupt ? kCorrupt : 0);
  }
}

// A record is 8 bytes of header, the data and a 4-byte CRC. With 20 data bytes it needs exactly
// 32, so a capacity of 31, which allows 19, makes the same record corrupt.
TEST_F(BlockTest, LargestDataSizeIsCapacityLessTwelve) {
  lay(makeRecord(kTag, Bytes(20, 0xAB)));
  Block fits(&window, kTag, 32, built);
  EXPECT_FALSE(fits.isCorrupt());
  Block oneShort(&window, kTag, 31, built);
  EXPECT_TRUE(oneShort.isCorrupt());
  // A too-long length is found from the header alone.
  ASSERT_FALSE(window.calls.empty());
  EXPECT_EQ(window.calls.back().length, 8u);
  EXPECT_EQ(built.getCode(), 0);
  // Eleven bytes cannot hold even an empty record. The constructor reports this, and the largest
  // data size is 0 instead of 11 - 12 wrapping around.
  Block none(&window, kTag, 11, built);
  EXPECT_EQ(built.getCode(), kRange);
  EXPECT_EQ(none.getMaxData(), 0u);
}

TEST_F(BlockTest, UnreadableOrChangingWindowIsNotCorruptAndStaysUnloaded) {
  lay(makeRecord(kTag, {1, 2, 3, 4}));
  Block block(&window, kTag, 0x100, built);
  // A load makes two reads, the header and then the full record; 0 fails the first and 1 lets the
  // header through and fails the second.
  for (int failing : {0, 1}) {
    window.failCall(failing);
    EXPECT_FALSE(block.isCorrupt());
    EXPECT_FALSE(block.isLoaded());
  }
  // The length changes between the header read and the full read.
  int reads = 0;
  // Only the first read triggers the change, so the header announces 4 data bytes and the full
  // read finds another length. The status gets the corrupt code, yet reload returns false because
  // the record itself was not judged corrupt.
  window.afterRead = [&] {
    if (++reads == 1) window.bytes[4] = 3;
  };
  tStatus s;
  EXPECT_FALSE(block.reload(s));
  EXPECT_EQ(s.getCode(), kCorrupt);
  EXPECT_FALSE(block.isLoaded());
  window.afterRead = nullptr;
  lay(makeRecord(kTag, {1, 2, 3, 4}));
  // Asking again loads again, so an earlier failed load does not stick.
  EXPECT_FALSE(block.isCorrupt());
  EXPECT_TRUE(block.isLoaded());
}

// The result is the number of data bytes from the offset to the end, not the number copied: a
// 2-byte buffer at offset 0 gets 2 bytes and the call returns 6. An offset equal to the length
// gives 0 without error; one beyond it is a range error.
TEST_F(BlockTest, ReadCopiesWhatFitsAndReturnsWhatIsAvailable) {
  lay(makeRecord(kTag, {10, 11, 12, 13, 14, 15}));
  Block block(&window, kTag, 0x100, built);
  struct Case {
    uint32_t offset;
    size_t bufferSize;
    uint32_t returned;
    Bytes copied;
    int64_t code;
  } const cases[] = {
      {0, 16, 6, {10, 11, 12, 13, 14, 15}, 0},
      {0, 2, 6, {10, 11}, 0},
      {4, 16, 2, {14, 15}, 0},
      {6, 16, 0, {}, 0},
      {7, 16, 0, {}, kRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    UserBytes user(Bytes(c.bufferSize, 0xEE));
    auto buffer = user.buffer();
    tStatus s;
    EXPECT_EQ(block.read(c.offset, buffer, s), c.returned);
    EXPECT_EQ(s.getCode(), c.code);
    Bytes expected = c.copied;
    // The 0xEE filler shows that bytes beyond the copied ones are left alone.
    expected.resize(c.bufferSize, 0xEE);
    EXPECT_EQ(user.content(), expected);
  }
}

// Unlike read, these two refuse a range that does not fit instead of shortening it: offset 3 plus
// 2 ends at 5, past the 4 data bytes. An empty range is accepted at offset 4 but not at 5.
TEST_F(BlockTest, ReadRawAndWriteStayInsideTheData) {
  lay(makeRecord(kTag, {1, 2, 3, 4}));
  Block block(&window, kTag, 0x100, built);
  uint8_t out[8] = {};
  const uint8_t in[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  struct Case {
    uint32_t offset;
    uint64_t count;
    int64_t code;
  } const cases[] = {{0, 4, 0}, {4, 0, 0}, {3, 1, 0}, {3, 2, kRange}, {5, 0, kRange}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.count);
    tStatus r, w;
    block.readRaw(c.offset, out, c.count, r);
    EXPECT_EQ(r.getCode(), c.code);
    // A new Block per case starts clean, so isDirty reflects this one write.
    Block fresh(&window, kTag, 0x100, built);
    fresh.write(c.offset, in, c.count, w);
    EXPECT_EQ(w.getCode(), c.code);
    EXPECT_EQ(fresh.isDirty(), c.code == 0 && c.count != 0);
  }
}

TEST_F(BlockTest, EqualBytesLeaveACleanBlockCleanAndStoreNothing) {
  const Bytes record = makeRecord(kTag, {1, 2, 3, 4});
  lay(record);
  Block block(&window, kTag, 0x100, built);
  const uint8_t same[2] = {2, 3};
  tStatus s;
  block.write(1, same, 2, s);
  block.writeAndFlush(1, same, 2, s);
  UserBytes sameData(Bytes{1, 2, 3, 4});
  auto buffer = sameData.buffer();
  block.setData(0, &buffer, s);
  block.flushAll(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_FALSE(block.isDirty());
  // Loading may read, but not one of the calls above may store.
  for (const Call& c : window.calls) EXPECT_EQ(c.kind, Call::kRead);
  EXPECT_EQ(stored(record.size()), record);
}

TEST_F(BlockTest, FlushStoresTheWholeRecordWithAFreshCrc) {
  lay(makeRecord(kTag, {1, 2, 3, 4}));
  Block block(&window, kTag, 0x100, built);
  const uint8_t changed[2] = {7, 8};
  tStatus s;
  block.write(1, changed, 2, s);
  EXPECT_TRUE(block.isDirty());
  window.calls.clear();
  block.flushAll(s);
  EXPECT_EQ(s.getCode(), 0);
  ASSERT_EQ(window.calls.size(), 1u);
  EXPECT_EQ(window.calls[0].kind, Call::kWrite);
  EXPECT_EQ(window.calls[0].length, 16u);
  EXPECT_EQ(stored(16), makeRecord(kTag, {1, 7, 8, 4}));
  EXPECT_FALSE(block.isDirty());
}

TEST_F(BlockTest, WriteAndFlushOnACleanBlockStoresOnlyTheBytesAndTheCrc) {
  lay(makeRecord(kTag, {1, 2, 3, 4, 5, 6}));
  Block block(&window, kTag, 0x100, built);
  const uint8_t changed[2] = {7, 8};
  tStatus s;
  // Loads the record now, so that after the clear the list holds only the stores.
  block.getLength(s);
  window.calls.clear();
  block.writeAndFlush(2, changed, 2, s);
  EXPECT_EQ(s.getCode(), 0);
  ASSERT_EQ(window.calls.size(), 2u);
  EXPECT_EQ(window.calls[0].kind, Call::kWriteAt);
  // Data offset 2 lies at 8 + 2 = 10 in the window; the CRC follows the 6 data bytes at 8 + 6 =
  // 14.
  EXPECT_EQ(window.calls[0].offset, 10u);
  EXPECT_EQ(window.calls[0].length, 2u);
  EXPECT_EQ(window.calls[1].offset, 14u);
  EXPECT_EQ(window.calls[1].length, 4u);
  EXPECT_EQ(stored(18), makeRecord(kTag, {1, 2, 7, 8, 5, 6}));
  // On a dirty Block it stores the whole record.
  const uint8_t one = 0x11;
  // This change is cached but not stored. Storing only byte 5 and the CRC would leave the old byte
  // 0 under a CRC computed over the new one.
  block.write(0, &one, 1, s);
  window.calls.clear();
  block.writeAndFlush(5, &one, 1, s);
  ASSERT_EQ(window.calls.size(), 1u);
  EXPECT_EQ(window.calls[0].kind, Call::kWrite);
  EXPECT_EQ(stored(18), makeRecord(kTag, {0x11, 2, 7, 8, 5, 0x11}));
}

TEST_F(BlockTest, FailedFlushKeepsTheChangeForTheNextOne) {
  lay(makeRecord(kTag, {1, 2}));
  Block block(&window, kTag, 0x100, built);
  const uint8_t v = 9;
  tStatus s;
  block.write(0, &v, 1, s);
  window.failCall(0);
  block.flushAll(s);
  EXPECT_EQ(s.getCode(), MemoryStorage::kFailureCode);
  EXPECT_TRUE(block.isDirty());
  // A fresh status is needed, since s still holds the failure and would make the flush do nothing.
  tStatus again;
  block.flushAll(again);
  EXPECT_EQ(again.getCode(), 0);
  EXPECT_EQ(stored(14), makeRecord(kTag, {9, 2}));
}

TEST_F(BlockTest, RangeFlushStoresTheCrcEvenAfterItsFirstStoreFailed) {
  lay(makeRecord(kTag, {1, 2}));
  Block block(&window, kTag, 0x100, built);
  tStatus s;
  block.getLength(s);
  const uint8_t v = 9;
  window.calls.clear();
  window.failCall(0);
  block.writeAndFlush(0, &v, 1, s);
  // The CRC store is issued but finds the error and does nothing.
  EXPECT_EQ(window.calls.size(), 1u);
  // Staying dirty makes the next flush store the whole record.
  EXPECT_TRUE(block.isDirty());
}

TEST_F(BlockTest, SetDataBuildsAFreshRecordOnABlankWindow) {
  Block block(&window, kTag, 0x100, built);
  EXPECT_TRUE(block.isCorrupt());
  UserBytes user(Bytes{5, 6, 7});
  auto buffer = user.buffer();
  tStatus s;
  // No sound record is needed first: the new length is offset plus size, 2 + 3 = 5, and the write
  // below fills the two bytes in front.
  block.setData(2, &buffer, s);
  EXPECT_TRUE(block.isLoaded());
  EXPECT_TRUE(block.isDirty());
  const uint8_t head[2] = {0xA0, 0xA1};
  block.write(0, head, 2, s);
  block.flushAll(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(stored(17), makeRecord(kTag, {0xA0, 0xA1, 5, 6, 7}));
  Block again(&window, kTag, 0x100, built);
  EXPECT_FALSE(again.isCorrupt());
}

TEST_F(BlockTest, SetDataLimits) {
  // Capacity 12: largest data size 0.
  Block tiny(&window, kTag, 12, built);
  tStatus empty;
  // A null buffer stands for no data, which still gives a valid 12-byte record of header and CRC.
  tiny.setData(0, nullptr, empty);
  tiny.flushAll(empty);
  EXPECT_EQ(empty.getCode(), 0);
  Bytes header = makeRecord(kTag, {});
  EXPECT_EQ(stored(12), header);
  UserBytes one(Bytes{1});
  auto buffer = one.buffer();
  tStatus tooMuch;
  // Data that is too long and an offset beyond the largest data size give different codes, and
  // both leave the Block clean.
  tiny.setData(0, &buffer, tooMuch);
  EXPECT_EQ(tooMuch.getCode(), -52005);
  tStatus badOffset;
  tiny.setData(1, nullptr, badOffset);
  EXPECT_EQ(badOffset.getCode(), kRange);
  EXPECT_FALSE(tiny.isDirty());
}

TEST_F(BlockTest, SetDataOfEqualLengthAndBytesLeavesACleanBlockClean) {
  lay(makeRecord(kTag, {1, 2, 3, 4}));
  Block block(&window, kTag, 0x100, built);
  UserBytes tail(Bytes{3, 4});
  auto buffer = tail.buffer();
  tStatus s;
  block.setData(2, &buffer, s);
  EXPECT_FALSE(block.isDirty());
  UserBytes shorter(Bytes{3});
  auto shortBuffer = shorter.buffer();
  // Byte 2 is still 3, but the data now ends at 2 + 1 = 3, and a changed length alone makes the
  // Block dirty.
  block.setData(2, &shortBuffer, s);
  EXPECT_TRUE(block.isDirty());
  EXPECT_EQ(block.getLength(s), 3u);
}

TEST_F(BlockTest, ReloadDropsAnUnflushedChange) {
  lay(makeRecord(kTag, {1, 2}));
  Block block(&window, kTag, 0x100, built);
  const uint8_t v = 9;
  tStatus s;
  block.write(0, &v, 1, s);
  EXPECT_FALSE(block.reload(s));
  uint8_t out = 0;
  block.readRaw(0, &out, 1, s);
  EXPECT_EQ(out, 1);
  EXPECT_FALSE(block.isDirty());
}

// The empty call list also shows that the constructor reads nothing; loading waits for the first
// call that needs the record.
TEST_F(BlockTest, AnErrorAlreadyInTheStatusTouchesNothing) {
  lay(makeRecord(kTag, {1, 2}));
  Block block(&window, kTag, 0x100, built);
  tStatus failed;
  failed.setCode(-52007, "t", "t", 1);
  UserBytes user(Bytes{1});
  auto buffer = user.buffer();
  uint8_t out = 0;
  EXPECT_FALSE(block.reload(failed));
  EXPECT_EQ(block.read(0, buffer, failed), 0u);
  block.readRaw(0, &out, 1, failed);
  block.setData(0, &buffer, failed);
  block.write(0, &out, 1, failed);
  EXPECT_EQ(block.getLength(failed), 0u);
  block.flushAll(failed);
  block.writeAndFlush(0, &out, 1, failed);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_EQ(failed.getCode(), -52007);
}

TEST_F(BlockTest, OutOfMemoryIsNotCorruption) {
  lay(makeRecord(kTag, {1, 2}));
  Block block(&window, kTag, 0x100, built);
  // Set up after the Block is constructed, so the failing allocation is met by the load.
  host::FaultScope noMemory(host::fault::kMalloc);
  tStatus s;
  EXPECT_FALSE(block.reload(s));
  EXPECT_EQ(s.getCode(), -52000);
  EXPECT_FALSE(block.isCorrupt());
}

}  // namespace
