// The user-data section over a cached record, and the placeholders that
// stand in for a missing region.
#include <gtest/gtest.h>

#include "calibrationTestSupport.h"
#include "driverDoubles/memoryStorage.h"
#include "source/nonvolatileMemory/NullExternalCalSection.h"
#include "source/nonvolatileMemory/NullSelfCalSection.h"
#include "vqhevra/BlockDataSection.h"
#include "vqhevra/NullDataSection.h"

namespace {

using vqtest::Bytes;
using vqtest::makeRecord;
using vqtest::MemoryStorage;
using vqtest::tStatus;
using vqtest::UserBytes;

// The cast to int32_t comes first so that the code widens to a negative int64_t, -1074098131; the
// bare unsigned literal would widen to 3220869165 and match no negative status code.
constexpr int64_t kRegionAbsent = static_cast<int32_t>(0xbffa902du);

TEST(BlockDataSection, EmptyWriteStoresATwelveByteRecord) {
  vqtest::NoLeaks noLeaks;
  MemoryStorage window(0x100);
  tStatus s;
  vqhevra::BlockDataSection section(&window, 0x2222, 0x100, s);
  EXPECT_TRUE(section.isCorrupt());
  UserBytes empty(Bytes{});
  auto buffer = empty.buffer();
  // The section starts out corrupt, so even an empty write has to put a record in the window.
  section.write(buffer, s);
  section.flush(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(Bytes(window.bytes.begin(), window.bytes.begin() + 12), makeRecord(0x2222, {}));
  EXPECT_EQ(section.getSize(s), 0u);
}

TEST(BlockDataSection, SameBytesWriteNothingAndShortBuffersGetWhatFits) {
  vqtest::NoLeaks noLeaks;
  MemoryStorage window(0x100);
  const Bytes record = makeRecord(0x2222, {1, 2, 3, 4, 5});
  std::copy(record.begin(), record.end(), window.bytes.begin());
  tStatus s;
  vqhevra::BlockDataSection section(&window, 0x2222, 0x100, s);
  UserBytes same(Bytes{1, 2, 3, 4, 5});
  auto sameBuffer = same.buffer();
  section.write(sameBuffer, s);
  section.flush(s);
  // The content written equals the content stored, so the log may hold reads but no other kind of
  // call, even after the flush.
  for (const auto& c : window.calls) EXPECT_EQ(c.kind, MemoryStorage::Call::kRead);
  UserBytes small(Bytes(2, 0));
  auto smallBuffer = small.buffer();
  // The return value is the stored size, 5, and not the 2 bytes copied, so a caller can tell that
  // its buffer was too short.
  EXPECT_EQ(section.read(smallBuffer, s), 5u);
  EXPECT_EQ(small.content(), (Bytes{1, 2}));
  EXPECT_EQ(section.getSize(s), 5u);
  // A write larger than the region allows.
  UserBytes tooBig(Bytes(0x100 - 11, 0));
  // A record takes 12 bytes besides its data, so 245 bytes of data need 257, one more than the
  // window's 256. The write itself reports this, before any flush.
  auto big = tooBig.buffer();
  section.write(big, s);
  EXPECT_EQ(s.getCode(), -52005);
}

TEST(BlockDataSection, CorruptRecordReportsFromEveryOperationButWrite) {
  vqtest::NoLeaks noLeaks;
  MemoryStorage window(0x100);
  tStatus built;
  vqhevra::BlockDataSection section(&window, 0x2222, 0x100, built);
  UserBytes user(Bytes{1});
  auto buffer = user.buffer();
  // Each operation gets a fresh status, apart from the one used for construction, so a code left
  // by an earlier call cannot satisfy the check below.
  tStatus r, g, rl;
  EXPECT_EQ(section.read(buffer, r), 0u);
  EXPECT_EQ(section.getSize(g), 0u);
  // Here true means that the record is corrupt, and the status carries the code as well.
  EXPECT_TRUE(section.reload(rl));
  for (const tStatus* s : {&r, &g, &rl}) EXPECT_EQ(s->getCode(), -52024);
  tStatus w;
  // A write needs no valid record to start from; once flushed, it replaces the corrupt one and
  // clears the state.
  section.write(buffer, w);
  section.flush(w);
  EXPECT_EQ(w.getCode(), 0);
  EXPECT_FALSE(section.isCorrupt());
}

// Every placeholder: the corruption query answers false without a report;
// everything else reports the code and leaves outputs alone.
TEST(Placeholders, ReportTheirCodeAndChangeNothing) {
  for (int64_t code : {int64_t(-52003), int64_t(-52018), kRegionAbsent}) {
    SCOPED_TRACE(code);
    UserBytes user(Bytes{0xEE, 0xEE});
    auto buffer = user.buffer();
    std::vector<tStatus> results;
    // Adding a status may reallocate the vector, so a reference from next() is good only for the
    // call it is passed to.
    auto next = [&]() -> tStatus& { return results.emplace_back(); };
    // Nonzero starting values make a placeholder that zeroes its outputs show up in the checks at
    // the end.
    uint64_t u64 = 77;
    uint32_t u32 = 78;

    vqhevra::NullDataSection data(code);
    EXPECT_FALSE(data.isCorrupt());
    // Unlike the reload of a corrupt record, this returns false: a missing region reports its code
    // but does not count as corrupt.
    EXPECT_FALSE(data.reload(next()));
    EXPECT_EQ(data.read(buffer, next()), 0u);
    data.write(buffer, next());
    data.flush(next());
    EXPECT_EQ(data.getSize(next()), 0u);

    vqzorvikkbd::NullSelfCalSection self(code);
    EXPECT_FALSE(self.isCorrupt());
    EXPECT_FALSE(self.reload(next()));
    EXPECT_EQ(self.read(buffer, next()), 0u);
    self.write(buffer, 1, 2, next());
    self.flush(next());
    EXPECT_EQ(self.getSize(next()), 0u);
    self.getTime(u64, next());
    self.getValue(u32, next());

    vqzorvikkbd::NullExternalCalSection ext(code);
    EXPECT_FALSE(ext.isCorrupt());
    EXPECT_FALSE(ext.reload(next()));
    EXPECT_EQ(ext.read(buffer, next()), 0u);
    ext.write(buffer, 5, next());
    ext.flush(next());
    EXPECT_EQ(ext.getSize(next()), 0u);
    ext.getPasswordHash(u32, next());
    ext.setPasswordHash(1, next());
    ext.getCalDueDate(u64, next());
    ext.setCalDueDate(1, next());
    ext.getVerificationTime(u64, next());
    ext.setVerificationTime(1, next());

    // The terms are the calls that take a status on data, self and ext; isCorrupt takes none and
    // is not counted.
    EXPECT_EQ(results.size(), 5u + 7u + 11u);
    for (const tStatus& s : results) EXPECT_EQ(s.getCode(), code);
    EXPECT_EQ(u64, 77u);
    EXPECT_EQ(u32, 78u);
    EXPECT_EQ(user.content(), (Bytes{0xEE, 0xEE}));
  }
}

// The first error wins: a status that already holds a code keeps it, while the call still returns
// its usual 0.
TEST(Placeholders, KeepAnEarlierError) {
  vqhevra::NullDataSection data(kRegionAbsent);
  tStatus s;
  s.setCode(-52007, "t", "t", 1);
  EXPECT_EQ(data.getSize(s), 0u);
  EXPECT_EQ(s.getCode(), -52007);
}

}  // namespace
