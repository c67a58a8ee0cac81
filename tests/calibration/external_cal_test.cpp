// The external-calibration record: header kept across writes, fields where
// the layout puts them, nothing stored when nothing changes.
#include <gtest/gtest.h>

#include "driverDoubles/memoryStorage.h"
#include "source/nonvolatileMemory/ExternalCalSection.h"
#include "storeFixture.h"

namespace {

using namespace vqtest;
using vqzorvikkbd::ExternalCalSection;
using Call = MemoryStorage::Call;

// Members are destroyed in reverse order, so noLeaks, declared first, compares the block count
// after section and region are gone. built must stand before section, whose constructor takes it.
struct ExternalCalTest : testing::Test {
  NoLeaks noLeaks;
  MemoryStorage region{0x1000};
  tStatus built;
  ExternalCalSection section{&region, 0x3333, 0x1000, built};
  // Writes the bytes directly, so region.calls holds only what the section does. Laying a record
  // after construction works because the section reads nothing until it is first used.
  void lay(const Bytes& r) { std::copy(r.begin(), r.end(), region.bytes.begin()); }
  Bytes stored(size_t n) const { return Bytes(region.bytes.begin(), region.bytes.begin() + n); }
  bool storedAnything() const {
    for (const Call& c : region.calls) {
      if (c.kind != Call::kRead) return true;
    }
    return false;
  }
};

TEST_F(ExternalCalTest, FirstWriteOnABlankRegionTakesTheHashAndZeroDates) {
  EXPECT_TRUE(section.isCorrupt());
  UserBytes data(pattern(5, 2));
  auto buffer = data.buffer();
  tStatus s;
  section.write(buffer, 0xCAFE, s);
  // write only changes the record held in memory; flush stores it. The setters below need no flush
  // of their own.
  section.flush(s);
  EXPECT_EQ(s.getCode(), 0);
  // 37 bytes are tag and length (8), header (20), data (5) and CRC (4).
  EXPECT_EQ(stored(37), externalRecord(0xCAFE, 0, 0, pattern(5, 2)));
  uint32_t hash = 0;
  // Starting at 9 shows that the getters really deliver the zero dates.
  uint64_t due = 9, verified = 9;
  section.getPasswordHash(hash, s);
  section.getCalDueDate(due, s);
  section.getVerificationTime(verified, s);
  EXPECT_EQ(hash, 0xCAFEu);
  EXPECT_EQ(due, 0u);
  EXPECT_EQ(verified, 0u);
  EXPECT_EQ(section.getSize(s), 5u);
}

TEST_F(ExternalCalTest, LaterWritesKeepTheStoredHeader) {
  lay(externalRecord(0x1111, 0x2222, 0x3333, {1}));
  UserBytes data(Bytes{7, 7});
  auto buffer = data.buffer();
  tStatus s;
  // The hash argument counts only when there is no valid record. Here 0x1111 stays and 0x9999 is
  // ignored; otherwise any data write would change the password.
  section.write(buffer, 0x9999, s);
  section.flush(s);
  EXPECT_EQ(stored(34), externalRecord(0x1111, 0x2222, 0x3333, {7, 7}));
}

TEST_F(ExternalCalTest, SameBytesAndSameValuesStoreNothing) {
  lay(externalRecord(1, 2, 3, {4, 5}));
  UserBytes data(Bytes{4, 5});
  auto buffer = data.buffer();
  tStatus s;
  // The data equal the stored ones and 99 is ignored in favour of the stored hash 1, so the flush
  // finds nothing to store.
  section.write(buffer, 99, s);
  section.flush(s);
  section.setCalDueDate(2, s);
  section.setVerificationTime(3, s);
  section.setPasswordHash(1, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_FALSE(storedAnything());
}

TEST_F(ExternalCalTest, SettersStoreAtOnceWithLittleEndianFieldsInPlace) {
  lay(externalRecord(1, 2, 3, {}));
  tStatus s;
  // No byte repeats within the three values, so a swapped byte order or a shifted field cannot
  // pass unnoticed.
  section.setCalDueDate(0x0102030405060708ull, s);
  section.setVerificationTime(0x1112131415161718ull, s);
  section.setPasswordHash(0xA1A2A3A4u, s);
  EXPECT_EQ(s.getCode(), 0);
  const Bytes r = stored(32);
  EXPECT_EQ(getLe32(r.data() + 8), 0xA1A2A3A4u);
  EXPECT_EQ(getLe64(r.data() + 12), 0x0102030405060708ull);
  EXPECT_EQ(getLe64(r.data() + 20), 0x1112131415161718ull);
  EXPECT_EQ(r, externalRecord(0xA1A2A3A4u, 0x0102030405060708ull, 0x1112131415161718ull, {}));
}

TEST_F(ExternalCalTest, ShortRecords) {
  // Exactly the header: no data.
  lay(externalRecord(1, 2, 3, {}));
  UserBytes out(8);
  auto buffer = out.buffer();
  tStatus s;
  EXPECT_EQ(section.getSize(s), 0u);
  EXPECT_EQ(section.read(buffer, s), 0u);
  EXPECT_EQ(s.getCode(), 0);
  // 19 data bytes: a valid record too short for the header.
  MemoryStorage shortRegion(0x100);
  // The header needs 20 bytes, so 19 is the longest record that falls short. Its CRC is right,
  // which makes the length the only reason to refuse it.
  const Bytes r = makeRecord(0x3333, Bytes(19, 0));
  std::copy(r.begin(), r.end(), shortRegion.bytes.begin());
  ExternalCalSection shortSection(&shortRegion, 0x3333, 0x100, built);
  // Each call gets its own status, since an error left by one would stop the next from running.
  tStatus size, read, write;
  EXPECT_EQ(shortSection.getSize(size), 0u);
  EXPECT_EQ(size.getCode(), -52003);
  EXPECT_EQ(shortSection.read(buffer, read), 0u);
  EXPECT_EQ(read.getCode(), kRecordRange);
  // Unlike a blank region, a valid but short record is not replaced by a new header; the write is
  // refused.
  shortSection.write(buffer, 1, write);
  EXPECT_EQ(write.getCode(), kRecordRange);
}

// An error already in the status: the write reads nothing (not even the
// quiet load) and changes nothing; the following flush stores nothing.
TEST_F(ExternalCalTest, AWriteAfterAnErrorTouchesNoFlash) {
  lay(externalRecord(1, 2, 3, {4, 5}));
  UserBytes data(Bytes{7, 7, 7});
  auto buffer = data.buffer();
  tStatus failed;
  failed.setCode(-52018, "test", "here", 1);
  section.write(buffer, 9, failed);
  EXPECT_EQ(failed.getCode(), -52018);
  EXPECT_TRUE(region.calls.empty());
  tStatus s;
  // The clean status lets the flush run, so storing nothing proves that the refused write left no
  // change pending.
  section.flush(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_FALSE(storedAnything());
  EXPECT_EQ(stored(34), externalRecord(1, 2, 3, {4, 5}));
}

TEST_F(ExternalCalTest, ReadIntoASmallBufferCopiesItsSizeAndReturnsTheDataSize) {
  lay(externalRecord(1, 2, 3, pattern(9, 4)));
  UserBytes out(4);
  auto buffer = out.buffer();
  tStatus s;
  // The return value is the full data size, 9, though only 4 bytes fit, so a caller can tell that
  // the copy was cut short.
  EXPECT_EQ(section.read(buffer, s), 9u);
  const Bytes p = pattern(9, 4);
  EXPECT_EQ(out.content(), Bytes(p.begin(), p.begin() + 4));
}

TEST_F(ExternalCalTest, AFailedFlushKeepsTheChangeForTheNext) {
  lay(externalRecord(1, 2, 3, {}));
  tStatus s;
  // Calls count from 0: the reads are 0 and 1, the store is 2.
  region.failCall(2);   // the load's two reads pass, the store fails
  section.setCalDueDate(77, s);
  EXPECT_EQ(s.getCode(), MemoryStorage::kFailureCode);
  // A fresh status is needed because s still holds the failure. The flush alone stores the due
  // date 77, so the record in memory kept it and was still marked as changed.
  tStatus again;
  section.flush(again);
  EXPECT_EQ(again.getCode(), 0);
  EXPECT_EQ(stored(32), externalRecord(1, 77, 3, {}));
}

}  // namespace
