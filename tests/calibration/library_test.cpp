// The storage library's classes on in-memory windows: the bounded window,
// the uncached record against the cached one, the section variants, the
// manager's corruption check and the three-flag record.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "calibrationTestSupport.h"
#include "driverTypeInfo.h"
#include "devicewindow/BoundedDeviceWindow.h"
#include "driverDoubles/memoryDeviceWindow.h"
#include "driverDoubles/memoryStorage.h"
#include "vqhevra/BasicNonVolatileMemoryManager.h"
#include "vqhevra/BlockBoardAttributeSection.h"
#include "vqhevra/DeviceWindowBlob.h"
#include "vqhevra/FlagTriple.h"
#include "vqhevra/libraryNullSections.h"
#include "vqhevra/librarySections.h"

namespace {

using namespace vqtest;
using devicewindow::BoundedDeviceWindow;
using vqhevra::DeviceWindowBlob;
using W = MemoryDeviceWindow;

// What a bounded window reports for a range outside its size, at construction and on each access.
constexpr int64_t kOutOfWindow = -240015;
// The cast to a signed 32-bit value makes this negative, -1074097800, as getCode returns it.
// Widening the literal directly would give a positive number that never matches.
constexpr int64_t kRange = static_cast<int32_t>(0xbffa9178u);
constexpr uint32_t kTag = 0x5555;

// Writes into the backing bytes directly, so the window records no call. The range is not checked:
// offset plus size must fit the window.
void layAt(MemoryDeviceWindow& w, uint64_t offset, const Bytes& b) {
  std::copy(b.begin(), b.end(), w.bytes.begin() + static_cast<ptrdiff_t>(offset));
}

TEST(BoundedDeviceWindow, FitsItsParentAndChecksEveryAccess) {
  MemoryDeviceWindow parent(0x100);
  // 0x80 + 0x80 ends exactly at the parent's size and fits, 0x81 + 0x80 is one too far. UINT64_MAX
  // + 2 wraps around to 1, so a check on the plain sum would let it through.
  struct Fit {
    uint64_t offset, size;
    int64_t code;
  } const fits[] = {{0, 0x100, 0}, {0x80, 0x80, 0}, {0, 0x101, kOutOfWindow},
                    {0x81, 0x80, kOutOfWindow}, {UINT64_MAX, 2, kOutOfWindow}};
  for (const Fit& f : fits) {
    tStatus s;
    BoundedDeviceWindow w(parent, f.offset, f.size, s);
    EXPECT_EQ(s.getCode(), f.code) << f.offset << "+" << f.size;
    // The size is the requested one even where construction failed. It says nothing about whether
    // the window can be used.
    EXPECT_EQ(w.getSize(), f.size);
  }
  tStatus built;
  BoundedDeviceWindow w(parent, 0x40, 0x20, built);
  uint8_t buffer[0x20];
  tStatus ok;
  w.read(0x10, 0x10, buffer, ok);   // ends exactly at the size
  w.flush(0, 0x20, false, ok);
  w.rangeOperation(1, 2, 99, ok);
  w.writeAndFlush(buffer, 0x1F, 1, false, ok);
  w.reload(0, 0x20, ok);
  EXPECT_EQ(ok.getCode(), 0);
  // Each offset arrives at the parent raised by the window's base, for example 0x1F + 0x40 = 0x5F,
  // while lengths pass unchanged.
  EXPECT_EQ(parent.calls, (std::vector<W::Call>{{W::kRead, 0x50, 0x10},
                                                 {W::kFlush, 0x40, 0x20},
                                                 {W::kRange, 0x41, 2},
                                                 {W::kWriteAndFlush, 0x5F, 1},
                                                 {W::kReload, 0x40, 0x20}}));
  parent.calls.clear();
  // The first range ends at 0x21, one past the window. The second is empty but starts beyond the
  // end, which is refused as well, and the third wraps around.
  for (auto [offset, length] : {std::pair<uint64_t, uint64_t>{0x10, 0x11}, {0x21, 0},
                                {UINT64_MAX, 2}}) {
    tStatus bad;
    w.write(buffer, offset, length, bad);
    EXPECT_EQ(bad.getCode(), kOutOfWindow);
  }
  EXPECT_TRUE(parent.calls.empty());
}

// Every operation checks its own range: past the end, each is refused with
// the window code and never reaches the parent.
TEST(BoundedDeviceWindow, EveryOperationPastTheEndIsRefused) {
  MemoryDeviceWindow parent(0x100);
  tStatus built;
  BoundedDeviceWindow w(parent, 0x40, 0x20, built);
  ASSERT_EQ(built.getCode(), 0);
  // Larger than the longest transfer in the table, so a range that slipped through would not
  // overrun the buffer itself.
  uint8_t buffer[0x40] = {};
  const std::vector<std::pair<const char*, std::function<void(tStatus&)>>> calls = {
      {"read", [&](tStatus& s) { w.read(0x10, 0x11, buffer, s); }},
      {"write", [&](tStatus& s) { w.write(buffer, 0x10, 0x11, s); }},
      {"flush", [&](tStatus& s) { w.flush(0x21, 0, true, s); }},
      {"rangeOperation", [&](tStatus& s) { w.rangeOperation(0, 0x21, 7, s); }},
      {"writeAndFlush", [&](tStatus& s) { w.writeAndFlush(buffer, 0x1F, 2, false, s); }},
      {"reload", [&](tStatus& s) { w.reload(UINT64_MAX, 2, s); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // A fresh status for each call. A shared one would already hold the error of the call before
    // and hide an operation that reports nothing.
    tStatus s;
    call(s);
    EXPECT_EQ(s.getCode(), kOutOfWindow);
  }
  EXPECT_TRUE(parent.calls.empty());
}

// The helpers lay and stored go straight to the parent's bytes, so they neither add to its list of
// calls nor depend on the record code under test. The blob covers the bytes 0x40 to 0x7F of its
// parent.
struct BlobTest : testing::Test {
  NoLeaks noLeaks;
  MemoryDeviceWindow parent{0x200};
  tStatus built;
  // The blob's record at parent offset 0x40, capacity 0x40.
  DeviceWindowBlob blob{parent, 0x40, kTag, 0x40, built};
  void lay(const Bytes& r) { layAt(parent, 0x40, r); }
  Bytes stored(size_t n) const {
    return Bytes(parent.bytes.begin() + 0x40, parent.bytes.begin() + 0x40 + static_cast<ptrdiff_t>(n));
  }
};

TEST_F(BlobTest, BlankWindowIsCorruptAndSetDataBuildsARecord) {
  EXPECT_TRUE(blob.isCorrupt());
  tStatus s;
  // The overload with a status also tells why: the record is corrupt, and the status carries the
  // code for it.
  EXPECT_TRUE(blob.isCorrupt(s));
  EXPECT_EQ(s.getCode(), -52024);
  UserBytes data(Bytes{1, 2, 3});
  auto buffer = data.buffer();
  tStatus w;
  // The offset counts as part of the data, so the new length is 2 + 3 = 5 bytes. No valid record
  // is needed beforehand; setData builds one, 12 + 5 = 17 bytes in all.
  blob.setData(2, &buffer, w);
  EXPECT_EQ(w.getCode(), 0);
  EXPECT_FALSE(blob.isCorrupt());
  EXPECT_EQ(blob.getLength(w), 5u);
  // Bytes below the offset keep what the window held; the CRC covers them.
  EXPECT_EQ(stored(17), makeRecord(kTag, {0xFF, 0xFF, 1, 2, 3}));
}

TEST_F(BlobTest, CapacityTwelveHoldsOnlyTheEmptyRecord) {
  tStatus s;
  DeviceWindowBlob tiny(parent, 0, kTag, 12, s);
  // A record costs 12 bytes on top of its data, so a capacity of 12 leaves room for none. A null
  // buffer at offset 0 means no data and gives a valid empty record.
  tiny.setData(0, nullptr, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(Bytes(parent.bytes.begin(), parent.bytes.begin() + 12), makeRecord(kTag, {}));
  UserBytes one(Bytes{1});
  auto buffer = one.buffer();
  tStatus big;
  tiny.setData(0, &buffer, big);
  // One data byte would need 13 bytes. Too much data gives -52005, whereas a capacity below 12
  // already fails in the constructor with the range code.
  EXPECT_EQ(big.getCode(), -52005);
  tStatus small;
  DeviceWindowBlob none(parent, 0, kTag, 11, small);
  EXPECT_EQ(small.getCode(), kRange);
}

TEST_F(BlobTest, ReadAndWriteRanges) {
  lay(makeRecord(kTag, {1, 2, 3, 4}));
  UserBytes out(2);
  auto buffer = out.buffer();
  tStatus s;
  // The result is the number of bytes from the offset to the end of the data, 4 - 1 = 3, even
  // though the buffer takes just two. Callers must not use it as the number of bytes copied.
  EXPECT_EQ(blob.read(1, buffer, s), 3u);
  EXPECT_EQ(out.content(), (Bytes{2, 3}));
  // Reading exactly at the end is allowed and yields 0 bytes. One further, at 5, is an error.
  EXPECT_EQ(blob.read(4, buffer, s), 0u);
  EXPECT_EQ(s.getCode(), 0);
  tStatus past;
  blob.read(5, buffer, past);
  EXPECT_EQ(past.getCode(), kRange);
  const uint8_t two[2] = {9, 9};
  tStatus end;
  // Ends exactly at the data's length. Comparing with a freshly made record also proves that the
  // CRC was brought up to date.
  blob.write(2, two, 2, end);
  EXPECT_EQ(end.getCode(), 0);
  EXPECT_EQ(stored(16), makeRecord(kTag, {1, 2, 9, 9}));
  // A write cannot make the record longer: 3 + 2 ends at 5, beyond the 4 data bytes. An empty
  // write that starts beyond the end is refused too.
  for (auto [offset, count] : {std::pair<uint32_t, uint64_t>{3, 2}, {5, 0}}) {
    tStatus bad;
    blob.write(offset, two, count, bad);
    EXPECT_EQ(bad.getCode(), kRange);
  }
}

// The same changes through the cached and the uncached record: equal bytes
// on both windows, and the window traffic each costs.
TEST_F(BlobTest, AgainstTheCachedRecord) {
  const Bytes record = makeRecord(kTag, {1, 2, 3, 4, 5, 6});
  lay(record);
  MemoryStorage cachedWindow(0x40);
  std::copy(record.begin(), record.end(), cachedWindow.bytes.begin());
  vqhevra::Block block(&cachedWindow, kTag, 0x40, built);
  const uint8_t same[2] = {3, 4};
  tStatus s;
  // Equal bytes: the Block stores nothing, the blob stores them and a CRC.
  block.writeAndFlush(2, same, 2, s);
  // Leaves just the traffic of the next call in the list, so that its stores can be counted.
  parent.calls.clear();
  blob.writeAndFlush(2, same, 2, s);
  size_t blobStores = 0;
  for (const auto& c : parent.calls) blobStores += c.kind == W::kWriteAndFlush;
  // One store for the two data bytes and one for the CRC, made although nothing changed. On memory
  // that wears, an unchanged write through the blob is not free.
  EXPECT_EQ(blobStores, 2u);
  for (const auto& c : cachedWindow.calls) EXPECT_EQ(c.kind, MemoryStorage::Call::kRead);
  // A change: both end with the same record.
  const uint8_t changed[2] = {7, 8};
  block.writeAndFlush(4, changed, 2, s);
  blob.writeAndFlush(4, changed, 2, s);
  EXPECT_EQ(s.getCode(), 0);
  // 18 bytes is the whole record: 12 plus the six data bytes.
  EXPECT_EQ(stored(18), Bytes(cachedWindow.bytes.begin(), cachedWindow.bytes.begin() + 18));
  EXPECT_EQ(stored(18), makeRecord(kTag, {1, 2, 3, 4, 7, 8}));
  // Reload names the whole capacity, the flush the record only.
  parent.calls.clear();
  blob.reload(s);
  ASSERT_FALSE(parent.calls.empty());
  // Other calls may follow the reload, so just the first one is pinned. It must cover the full
  // capacity of 0x40, since the record's length may have changed in the window.
  EXPECT_EQ(parent.calls.front(), (W::Call{W::kReload, 0x40, 0x40}));
  parent.calls.clear();
  blob.flush(s);
  ASSERT_FALSE(parent.calls.empty());
  // The flush has to be the last call, and it covers 12 + 6 = 18 bytes rather than the capacity.
  EXPECT_EQ(parent.calls.back(), (W::Call{W::kFlush, 0x40, 18}));
}

TEST_F(BlobTest, ALackOfMemoryIsNeverTakenForCorruption) {
  lay(makeRecord(kTag, {1, 2}));
  // Allocations fail until the end of the test, so the write below runs without memory as well.
  host::FaultScope noMemory(host::fault::kMalloc);
  tStatus s;
  // False together with an error means that the check could not be made. A caller that took it for
  // corruption might rebuild a good record, so the status has to be read along with the result.
  EXPECT_FALSE(blob.isCorrupt(s));
  EXPECT_EQ(s.getCode(), -52000);
  // A store whose CRC cannot be computed ends with the error.
  const uint8_t v = 5;
  tStatus w;
  blob.write(0, &v, 1, w);
  EXPECT_EQ(w.getCode(), -52000);
}

TEST_F(BlobTest, UnreadableWindowIsNotCorrupt) {
  lay(makeRecord(kTag, {1}));
  parent.failCall(0);
  // The overload without a status cannot report the failed read. Its false therefore does not
  // prove that the record is good.
  EXPECT_FALSE(blob.isCorrupt());
}

TEST(LibrarySections, ExternalCalibrationHeader) {
  NoLeaks noLeaks;
  MemoryStorage region(0x100);
  tStatus s;
  vqhevra::BlockExternalCalSection section(&region, kTag, 0x100, s);
  UserBytes data(Bytes{1, 2});
  auto buffer = data.buffer();
  // The region holds no record yet, so the write also builds the header: the given password hash,
  // a due date of 0xFFFFFFFF and zero times.
  section.write(buffer, 0xAB, s);
  section.flush(s);
  uint32_t due = 0;
  // Started at 1, so that the zeros expected below must come from the header and not from an
  // untouched variable.
  uint64_t first = 1, second = 1;
  section.getCalDueDate(due, s);
  section.getVerificationTime(first, second, s);
  EXPECT_EQ(due, 0xFFFFFFFFu);   // a new header
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 0u);
  section.setVerificationTime(0x1111, 0x2222, s);
  // Reads the region's own bytes to pin the stored layout: the two times lie next to each other at
  // 16 and 24, in little-endian order.
  EXPECT_EQ(getLe64(region.bytes.data() + 16), 0x1111u);
  EXPECT_EQ(getLe64(region.bytes.data() + 24), 0x2222u);
  // A later write keeps the header.
  UserBytes other(Bytes{3});
  auto otherBuffer = other.buffer();
  section.write(otherBuffer, 0xCD, s);
  section.flush(s);
  uint32_t hash = 0;
  section.getPasswordHash(hash, s);
  // The second write passed 0xCD, but the hash stays 0xAB. The argument counts only when the
  // header is first built; later changes need setPasswordHash.
  EXPECT_EQ(hash, 0xABu);
  // The size leaves the header out, and the one new byte has replaced the two old ones.
  EXPECT_EQ(section.getSize(s), 1u);
  EXPECT_EQ(s.getCode(), 0);
  // Exactly the header, and one byte short of it.
  for (auto [n, code] : {std::pair<size_t, int64_t>{24, 0}, {23, kRange}}) {
    MemoryStorage r(0x100);
    const Bytes rec = makeRecord(kTag, Bytes(n, 0));
    std::copy(rec.begin(), rec.end(), r.bytes.begin());
    tStatus b, g;
    vqhevra::BlockExternalCalSection shortSection(&r, kTag, 0x100, b);
    EXPECT_EQ(shortSection.getSize(g), 0u);
    EXPECT_EQ(g.getCode(), code);
  }
}

TEST(LibrarySections, SettersOnTheCachedAndTheUncachedRecord) {
  NoLeaks noLeaks;
  MemoryStorage region(0x100);
  MemoryDeviceWindow parent(0x100);
  const Bytes rec = makeRecord(kTag, Bytes(24, 0));
  std::copy(rec.begin(), rec.end(), region.bytes.begin());
  layAt(parent, 0, rec);
  tStatus s;
  vqhevra::BlockExternalCalSection cached(&region, kTag, 0x100, s);
  vqhevra::BlobExternalCalSection uncached(parent, 0, kTag, 0x100, s);
  // The header is all zeros, so this sets the hash to the value it already has. The cached section
  // compares first and leaves the region alone.
  cached.setPasswordHash(0, s);
  // Drops the calls made while the section was built, so that just the setter's stores are
  // counted.
  parent.calls.clear();
  uncached.setPasswordHash(0, s);
  EXPECT_EQ(s.getCode(), 0);
  for (const auto& c : region.calls) EXPECT_EQ(c.kind, MemoryStorage::Call::kRead);
  size_t stores = 0;
  for (const auto& c : parent.calls) stores += c.kind == W::kWriteAndFlush;
  EXPECT_EQ(stores, 2u);   // the value and the CRC word, again
}

TEST(LibrarySections, SelfCalibrationTakesItsHeaderFromTheCaller) {
  NoLeaks noLeaks;
  MemoryDeviceWindow parent(0x100);
  tStatus s;
  vqhevra::BlobSelfCalSection section(parent, 0x10, kTag, 0x80, s);
  UserBytes data(Bytes{5, 6, 7});
  auto buffer = data.buffer();
  // The two times and the value come with each write, unlike the external section, which keeps an
  // existing header.
  section.write(buffer, 1, 2, 3, s);
  section.flush(s);
  uint64_t first = 0, second = 0;
  uint32_t value = 0;
  section.getTime(first, second, s);
  section.getValue(value, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(section.getSize(s), 3u);
  Bytes header;
  putLe64(header, 1);
  putLe64(header, 2);
  putLe32(header, 3);
  header.insert(header.end(), {5, 6, 7});
  // 12 bytes of record, 20 of header (8 + 8 + 4) and 3 of data make 35. The record starts at the
  // section's own offset of 0x10.
  EXPECT_EQ(Bytes(parent.bytes.begin() + 0x10, parent.bytes.begin() + 0x10 + 35),
            makeRecord(kTag, header));
}

TEST(LibrarySections, DataAndFactoryCalibrationKeepTheWholeData) {
  NoLeaks noLeaks;
  MemoryDeviceWindow parent(0x100);
  MemoryStorage region(0x100);
  tStatus s;
  vqhevra::BlobDataSection data(parent, 0, kTag, 0x100, s);
  vqhevra::BlockFactoryCalSection factory(&region, kTag, 0x100, s);
  // This section lies inside the range that the data section may use. The two do not collide
  // because the data record here is just 15 bytes long and ends far below 0x80.
  vqhevra::BlobFactoryCalSection blobFactory(parent, 0x80, kTag, 0x80, s);
  UserBytes bytes(Bytes{1, 2, 3});
  auto buffer = bytes.buffer();
  // Both variants run through the common interface, so the cached and the uncached record must
  // behave alike for a caller.
  for (vqhevra::iFactoryCalSection* f :
       std::initializer_list<vqhevra::iFactoryCalSection*>{&factory, &blobFactory}) {
    f->write(buffer, s);
    f->flush(s);
    EXPECT_EQ(f->getSize(s), 3u);
  }
  data.write(buffer, s);
  data.flush(s);
  EXPECT_EQ(data.getSize(s), 3u);
  EXPECT_EQ(s.getCode(), 0);
  // These sections add no header: 12 + 3 = 15 bytes, with the data stored as it was given.
  EXPECT_EQ(Bytes(region.bytes.begin(), region.bytes.begin() + 15), makeRecord(kTag, {1, 2, 3}));
}

TEST(LibrarySections, BoardAttributes) {
  NoLeaks noLeaks;
  MemoryStorage region(0x100);
  // 20 bytes: two entries and 4 trailing bytes.
  Bytes list;
  // Each entry is a pair of 32-bit words, the attribute's number and its value. 20 bytes hold 20 /
  // 8 = 2 entries, and the remaining word belongs to none.
  for (uint32_t w : {1u, 10u, 2u, 20u, 0xEEEEu}) putLe32(list, w);
  const Bytes rec = makeRecord(kTag, list);
  std::copy(rec.begin(), rec.end(), region.bytes.begin());
  tStatus s;
  vqhevra::BlockBoardAttributeSection section(&region, kTag, 0x100, s);
  EXPECT_EQ(section.getAttribute(2, s), 20u);
  tStatus missing;
  // A number that is not in the list gives 0 with an error. As 0 may also be a stored value, the
  // status decides.
  EXPECT_EQ(section.getAttribute(3, missing), 0u);
  EXPECT_EQ(missing.getCode(), -52005);
  section.setAttribute(1, 11, s);   // in place
  // The new entry goes right behind the last whole one, at byte 16 of the list, and overwrites the
  // odd word there. The list then holds 24 bytes and the record 12 + 24 = 36.
  section.setAttribute(3, 30, s);   // appended; the trailing bytes go
  EXPECT_EQ(s.getCode(), 0);
  Bytes expected;
  for (uint32_t w : {1u, 11u, 2u, 20u, 3u, 30u}) putLe32(expected, w);
  EXPECT_EQ(Bytes(region.bytes.begin(), region.bytes.begin() + 36), makeRecord(kTag, expected));
  // Unchanged value: nothing stored.
  region.calls.clear();
  section.setAttribute(3, 30, s);
  for (const auto& c : region.calls) EXPECT_EQ(c.kind, MemoryStorage::Call::kRead);
  // Leaves a valid record with an empty list, so a later lookup reports a missing attribute and
  // not a corrupt record.
  section.clear(s);
  EXPECT_EQ(Bytes(region.bytes.begin(), region.bytes.begin() + 12), makeRecord(kTag, {}));
  tStatus empty;
  section.getAttribute(1, empty);
  EXPECT_EQ(empty.getCode(), -52005);
  // An append beyond the largest data size stores nothing.
  MemoryStorage full(0x14);   // room for one entry
  tStatus f;
  vqhevra::BlockBoardAttributeSection small(&full, kTag, 0x14, f);
  tStatus corrupt;
  small.setAttribute(1, 1, corrupt);   // a missing list: only clear builds one
  EXPECT_EQ(corrupt.getCode(), -52024);
  // Clear has to come before the first entry on a blank region, because setAttribute needs a valid
  // list to work on.
  small.clear(f);
  small.setAttribute(1, 1, f);
  EXPECT_EQ(f.getCode(), 0);
  // The capacity of 20 bytes leaves 20 - 12 = 8 for the list, which the first entry fills. A
  // second would need 16.
  small.setAttribute(2, 2, f);
  EXPECT_EQ(f.getCode(), kRange);
}

TEST(LibrarySections, NullVariantsReportTheirCode) {
  const int64_t code = -52018;
  vqhevra::NullFactoryCalSection factory(code);
  vqhevra::NullExternalCalSection ext(code);
  vqhevra::NullSelfCalSection self(code);
  // The Null sections do not claim to be corrupt. That lets a caller who checks first go on to the
  // call and get the section's own code.
  EXPECT_FALSE(factory.isCorrupt() || ext.isCorrupt() || self.isCorrupt());
  UserBytes user(Bytes{1});
  auto buffer = user.buffer();
  uint32_t u32 = 5;
  uint64_t a = 6, b = 7;
  // Every call gets a status of its own, so each must set the code itself and none can pass on an
  // error left by another.
  std::vector<tStatus> r(11 + 6 + 7);
  size_t i = 0;
  factory.reload(r[i++]);
  factory.read(buffer, r[i++]);
  factory.write(buffer, r[i++]);
  factory.flush(r[i++]);
  factory.getSize(r[i++]);
  ext.reload(r[i++]);
  ext.read(buffer, r[i++]);
  ext.write(buffer, 1, r[i++]);
  ext.flush(r[i++]);
  EXPECT_EQ(ext.getSize(r[i++]), 0u);
  ext.getPasswordHash(u32, r[i++]);
  ext.setPasswordHash(1, r[i++]);
  ext.getCalDueDate(u32, r[i++]);
  ext.setCalDueDate(1, r[i++]);
  ext.getVerificationTime(a, b, r[i++]);
  ext.setVerificationTime(1, 2, r[i++]);
  self.reload(r[i++]);
  self.read(buffer, r[i++]);
  self.write(buffer, 1, 2, 3, r[i++]);
  self.flush(r[i++]);
  self.getSize(r[i++]);
  self.getTime(a, b, r[i++]);
  self.getValue(u32, r[i++]);
  ASSERT_EQ(i, 23u);
  // Keeps just the statuses that were handed to a call; an unused one would not carry the code.
  r.resize(i);
  for (const tStatus& s : r) EXPECT_EQ(s.getCode(), code);
  // The getters leave their outputs alone, so the starting values 5, 6 and 7 are still there.
  EXPECT_EQ(u32, 5u);
  EXPECT_EQ(a, 6u);
  EXPECT_EQ(b, 7u);
}

VQ_DRIVER_TYPEINFO(kManagerTypeInfo, "N7vqhevra29BasicNonVolatileMemoryManagerE");

// A manager over fixed sections, counting how often each getter is asked.
class TestManager : public vqhevra::BasicNonVolatileMemoryManager {
 public:
  // The three regions belong to the caller and must outlive the manager, which keeps sections over
  // them. The factory section is a Null one with a fixed code, so the tests can see how the
  // manager passes that on.
  TestManager(MemoryStorage& ext, MemoryStorage& self, MemoryStorage& data, tStatus& s)
      : ext_(&ext, 0x3333, 0x100, s), self_(&self, 0x4444, 0x100, s), data_(&data, 0x2222, 0x100, s),
        factory_(-52018), attributeStore_(0x100), attributes_(&attributeStore_, 0x6666, 0x100, s) {}
  vqhevra::iBoardAttributeSection* getBoardAttributeSection() override { return &attributes_; }
  vqhevra::iBasicSelfCalSection* getSelfCalSection() override { return &self_; }
  vqhevra::iBasicExternalCalSection* getExternalCalSection() override { return &ext_; }
  vqhevra::iDataSection* getDataSection() override { return &data_; }
  vqhevra::iFactoryCalSection* getFactoryCalSection() override { return &factory_; }
  vqhevra::iDataSection* getDataSection(uint32_t) override {
    // The index is ignored: each one leads to the same section that the getter without an index
    // returns.
    ++indexedAsks;
    return &data_;
  }
  int indexedAsks = 0;

 private:
  vqhevra::BlockExternalCalSection ext_;
  vqhevra::BlockSelfCalSection self_;
  // A cached data section made for this test from the library's plain section, laid over a Block.
  struct DataOnBlock : vqhevra::tPlainSection<vqhevra::iDataSection, vqhevra::Block> {
    using tPlainSection::tPlainSection;
  } data_;
  vqhevra::NullFactoryCalSection factory_;
  // Must stay above attributes_, which is given its address. Members are built in this order and
  // destroyed in reverse.
  MemoryStorage attributeStore_;
  vqhevra::BlockBoardAttributeSection attributes_;
};

TEST(BasicNonVolatileMemoryManager, ChecksCorruptionBeforeReadsOnly) {
  NoLeaks noLeaks;
  MemoryStorage ext(0x100), self(0x100), data(0x100);
  tStatus built;
  TestManager m(ext, self, data, built);
  tStatus size;
  // The region is blank, so the manager's own check refuses the read and reports a code for this
  // section. Callers of the manager see that code instead of the record's.
  EXPECT_EQ(m.getExternalCalSize(size), 0u);
  EXPECT_EQ(size.getCode(), static_cast<int32_t>(0xbffa9095u));   // not the record's -52024
  uint64_t a = 3, b = 4;
  tStatus time;
  // A refused read leaves the outputs as they were, which the 3 and 4 show.
  m.getSelfCalTime(a, b, time);
  EXPECT_EQ(time.getCode(), static_cast<int32_t>(0xbffa9063u));
  EXPECT_EQ(a, 3u);
  EXPECT_EQ(b, 4u);
  // A write is not refused: it builds the default header.
  UserBytes user(Bytes{1});
  auto buffer = user.buffer();
  tStatus w;
  m.writeExternalCal(buffer, 7, w);
  EXPECT_EQ(w.getCode(), 0);
  uint32_t due = 0;
  m.getCalDueDate(due, w);
  EXPECT_EQ(due, 0xFFFFFFFFu);
  // A Null section adds no code of the manager.
  tStatus f;
  // The Null section does not count as corrupt, so the call reaches it and its code comes through
  // unchanged.
  m.getFactoryCalSize(f);
  EXPECT_EQ(f.getCode(), -52018);
  // An error on entry: the check runs, nothing new is recorded.
  tStatus failed;
  failed.setCode(-52007, "t", "t", 1);
  // The earlier error must survive even though this section is corrupt as well; replacing it would
  // hide the first cause.
  EXPECT_EQ(m.getSelfCalSize(failed), 0u);
  EXPECT_EQ(failed.getCode(), -52007);
  // The indexed write asks its getter for the write and for the flush.
  m.writeData(3, buffer, w);
  // Two separate asks, so a manager whose getter depends on the index must return the same section
  // both times, or the flush would miss the data.
  EXPECT_EQ(m.indexedAsks, 2);
}

// What the manager writes comes back through it, section by section.
TEST(BasicNonVolatileMemoryManager, WritesComeBackThroughTheirSections) {
  NoLeaks noLeaks;
  MemoryStorage ext(0x100), self(0x100), data(0x100);
  tStatus built;
  TestManager m(ext, self, data, built);
  ASSERT_EQ(built.getCode(), 0);
  const Bytes payload = {9, 8, 7, 6};
  UserBytes in(payload);
  auto source = in.buffer();
  tStatus s;
  // No clear is needed first: writing data builds the record on a blank region, as the calibration
  // writes below do too.
  m.writeData(source, s);
  ASSERT_EQ(s.getCode(), 0);
  m.writeExternalCal(source, 0x1234, s);
  ASSERT_EQ(s.getCode(), 0);
  // Comes after writeExternalCal, which builds the header that this setter and the next one
  // change.
  m.setCalDueDate(0x20270101u, s);
  ASSERT_EQ(s.getCode(), 0);
  m.setExternalCalVerificationTime(11, 12, s);
  ASSERT_EQ(s.getCode(), 0);
  m.writeSelfCal(source, 21, 22, 0x55, s);
  ASSERT_EQ(s.getCode(), 0);
  m.getBoardAttributeSection()->clear(s);   // a blank list takes no entry before
  m.setBoardAttribute(2, 0xABCD, s);
  ASSERT_EQ(s.getCode(), 0);
  EXPECT_FALSE(m.isExternalCalCorrupt());
  EXPECT_FALSE(m.isSelfCalCorrupt());

  // Reads into a new four-byte buffer with a new status each time, so data left from an earlier
  // read cannot pass for a result. It checks count and code itself and returns the bytes for
  // comparison.
  const auto readBack = [](auto read) {
    UserBytes out(4);
    auto destination = out.buffer();
    tStatus r;
    EXPECT_EQ(read(destination, r), 4u);
    EXPECT_EQ(r.getCode(), 0);
    return out.content();
  };
  EXPECT_EQ(m.getDataSize(s), 4u);
  EXPECT_EQ(readBack([&](auto& d, tStatus& r) { return m.readData(d, r); }), payload);
  EXPECT_EQ(m.getExternalCalSize(s), 4u);
  EXPECT_EQ(readBack([&](auto& d, tStatus& r) { return m.readExternalCal(d, r); }), payload);
  EXPECT_EQ(m.getSelfCalSize(s), 4u);
  EXPECT_EQ(readBack([&](auto& d, tStatus& r) { return m.readSelfCal(d, r); }), payload);
  // Index 0 finds the data written without an index, because this test's manager returns one
  // section for both getters.
  EXPECT_EQ(m.getDataSize(0, s), 4u);
  EXPECT_EQ(readBack([&](auto& d, tStatus& r) { return m.readData(0, d, r); }), payload);
  uint32_t hash = 0, due = 0, value = 0;
  uint64_t first = 0, second = 0;
  m.getExternalCalPasswordHash(hash, s);
  EXPECT_EQ(hash, 0x1234u);
  // Changes one header field. The due date and the times read afterwards must still be the values
  // written before.
  m.setExternalCalPasswordHash(0x4321, s);
  m.getExternalCalPasswordHash(hash, s);
  EXPECT_EQ(hash, 0x4321u);
  m.getCalDueDate(due, s);
  EXPECT_EQ(due, 0x20270101u);
  m.getExternalCalVerificationTime(first, second, s);
  EXPECT_EQ(first, 11u);
  EXPECT_EQ(second, 12u);
  m.getSelfCalTime(first, second, s);
  EXPECT_EQ(first, 21u);
  EXPECT_EQ(second, 22u);
  m.getSelfCalValue(value, s);
  EXPECT_EQ(value, 0x55u);
  EXPECT_EQ(m.getBoardAttribute(2, s), 0xABCDu);
  EXPECT_EQ(s.getCode(), 0);
  // Reloads read the records as written back; the factory section stays
  // Null.
  m.reloadData(s);
  m.reloadExternalCal(s);
  m.reloadSelfCal(s);
  EXPECT_EQ(s.getCode(), 0);
  // Works after the reload because the write had already flushed the record to the region; data
  // held just in a cache would be lost here.
  EXPECT_EQ(readBack([&](auto& d, tStatus& r) { return m.readExternalCal(d, r); }), payload);
  tStatus factory;
  UserBytes out(4);
  auto destination = out.buffer();
  // Both directions end in the Null section: a read gives 0 bytes and a write is refused, each
  // with the section's code.
  EXPECT_EQ(m.readFactoryCal(destination, factory), 0u);
  EXPECT_EQ(factory.getCode(), -52018);
  tStatus factoryWrite;
  m.writeFactoryCal(source, factoryWrite);
  EXPECT_EQ(factoryWrite.getCode(), -52018);
}

TEST(FlagTriple, BitsAndFields) {
  // The first flag is bit 0, the second bit 1 and the third bit 2, so 5 = 1 + 4 sets the first and
  // the third.
  EXPECT_EQ(FlagTriple(5).toBits(), 5u);
  EXPECT_TRUE(FlagTriple(5).isFirstSet());
  EXPECT_FALSE(FlagTriple(5).isSecondSet());
  EXPECT_TRUE(FlagTriple(5).isThirdSet());
  // Bits above the third are dropped: 0xFF becomes 7.
  EXPECT_EQ(FlagTriple(0xFF).toBits(), 7u);
  // A field counts as set just when it is 1. The 2 in the first field does not, so the bits are 2
  // + 4 = 6.
  const FlagTriple odd(2, 1, 1);
  EXPECT_FALSE(odd.isFirstSet());
  EXPECT_EQ(odd.toBits(), 6u);
  const FlagTriple base(1, 1, 1);
  // In this constructor -1 keeps the field of the base, and another value replaces it. From 1, 1,
  // 1 just the second field changes, to 0.
  const FlagTriple mixed(base, -1, 0, -1);
  EXPECT_EQ(mixed, FlagTriple(1, 0, 1));
  // Comparison looks at the stored field values and not at the bits. Two triples can therefore
  // differ although toBits gives 0 for both.
  EXPECT_NE(FlagTriple(2, 0, 0), FlagTriple(3, 0, 0));   // neither counts as set
  EXPECT_EQ(FlagTriple(2, 0, 0).toBits(), FlagTriple(3, 0, 0).toBits());
  EXPECT_EQ(FlagTriple(), FlagTriple(0u, 0u, 0u));
}

}  // namespace
