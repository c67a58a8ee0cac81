/*
 * Exercises the string, vector and fixed-array containers, then the fixed-point value types and
 * the version check. The container tests share a fixture that counts live kernel blocks around the
 * test body, so a container that keeps a block after its destruction fails the test. Allocation
 * counters show whether a call allocated, and a fault scope makes allocations fail for the length
 * of a block. Most container calls take a status: they do nothing when it already holds an error,
 * and they record a failure in it without changing the contents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/debugger.h"
#include "host/faults.h"
#include "host/memory.h"
#include "vqcofa/BasicString.h"
#include "vqcofa/Vector.h"
#include "vqkora/containers/tArray.h"
#include "vqkora/containers/tBasicString.h"
#include "vqkora/containers/tFixedPoint.h"
#include "vqkora/containers/tVersionCompatibility.h"
#include "vqkora/status/statusCodes.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

// Every test here must leave the kernel allocator's books as it found them.
class Containers : public testing::Test {
 protected:
  void SetUp() override { blocks_ = host::liveKernelBlocks(); }
  // Runs after the test body has returned, when the body's local containers are already destroyed,
  // so a block still live here was leaked.
  void TearDown() override { EXPECT_EQ(host::liveKernelBlocks(), blocks_); }
  // Counts allocations made so far, so an unchanged value across a call proves that the call
  // worked in the existing storage.
  static uint64_t allocations() { return host::allocationStats().totalAllocations; }
  static uint64_t liveBytes() { return host::allocationStats().liveBytes; }

 private:
  uint64_t blocks_ = 0;
};

using ContainerString = Containers;

// The new capacity is the largest of the request, one and a half times the old capacity, and 127.
// From 127 one more character gives 127 + 63 = 190, and reserve(200) gives 190 + 95 = 285.
// reserve(1000) exceeds 285 + 142 and is taken as it is.
TEST_F(ContainerString, ReserveGrowsToAtLeast127ThenByHalf) {
  tStatus status;
  {
    vqcofa::String s;
    EXPECT_STREQ(s.c_str(), "");
    const uint64_t bytes = liveBytes();
    s.reserve(10, status);
    EXPECT_EQ(s.capacity(), 127u);
    EXPECT_EQ(liveBytes(), bytes + 128);   // raw memory: the text and its terminator
    s.reserve(100, status);                // fits: nothing happens
    EXPECT_EQ(s.capacity(), 127u);

    const std::string text(128, 'a');
    // Fills the capacity to the last character. The terminator is not part of the capacity, so
    // this must not grow the string yet.
    s.append(text.c_str(), text.c_str() + 127, status);
    EXPECT_EQ(s.capacity(), 127u);
    s.append(text.c_str(), text.c_str() + 1, status);
    EXPECT_EQ(s.capacity(), 190u);
    EXPECT_EQ(s.length(), 128u);
    EXPECT_EQ(std::string(s.c_str()), text);
    s.reserve(200, status);
    EXPECT_EQ(s.capacity(), 285u);
    s.reserve(1000, status);
    EXPECT_EQ(s.capacity(), 1000u);
  }
  EXPECT_EQ(status.getCode(), 0);
}

// The source range lies in the buffer that is being replaced, so the text has to be copied before
// the old buffer is released. The result has 127 + 100 = 227 characters, more than the capacity of
// 127, which forces the move.
TEST_F(ContainerString, AppendingItsOwnMiddleWhileGrowing) {
  tStatus status;
  vqcofa::String s;
  std::string expected;
  // Varied characters make a copy from the wrong place visible, which a run of one letter would
  // hide.
  for (int i = 0; i < 127; ++i) expected += static_cast<char>('!' + i % 90);
  s.append(expected.c_str(), status);
  ASSERT_EQ(s.capacity(), 127u);
  const char* old = s.c_str();
  s.append(s.c_str() + 20, s.c_str() + 120, status);
  EXPECT_NE(s.c_str(), old);   // it moved
  expected += expected.substr(20, 100);
  EXPECT_EQ(std::string(s.c_str()), expected);
  EXPECT_EQ(s.length(), 227u);
  EXPECT_EQ(status.getCode(), 0);
}

TEST_F(ContainerString, FailuresLeaveTheStringUnchanged) {
  vqcofa::String s;
  tStatus status(tStatus::kFullSize);
  s.append("abc", status);
  const uint64_t before = allocations();
  // With room for the terminator this size would overflow. It is refused before an allocation is
  // tried, as the unchanged count and the file recorded in the status show, while the exhausted
  // case below fails in the allocation itself.
  s.reserve(UINT64_MAX, status);
  EXPECT_EQ(status.getCode(), kStatusOutOfMemory);
  EXPECT_STREQ(status.file, "vqcofa/kora/Allocator.cpp");
  EXPECT_EQ(allocations(), before);

  tStatus exhausted(tStatus::kFullSize);
  {
    host::FaultScope noMemory(host::fault::kMalloc);
    s.append(std::string(200, 'z').c_str(), exhausted);
  }
  EXPECT_EQ(exhausted.getCode(), kStatusOutOfMemory);
  EXPECT_STREQ(exhausted.file, "vqcofa/kora/memory.cpp");
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(s.capacity(), 127u);

  tStatus failed;
  failed.code = kStatusTimedOut;
  // The status already holds an error, so both the append and the reserve must leave text and
  // capacity alone, although memory is available again.
  s.append("def", failed);
  s.reserve(500, failed);
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(s.capacity(), 127u);
}

// A count that runs past the end is cut to what is left: position 5 with count 100 leaves "abcd5".
// A position at or beyond the length of 7 erases nothing, and neither does a count of 0.
TEST_F(ContainerString, Erase) {
  struct Case {
    uint64_t position, count;
    const char* expected;
  };
  const Case cases[] = {
      {2, 3, "ab67"}, {0, 1, "bcd567"}, {5, 100, "abcd5"},
      {7, 1, "abcd567"}, {100, 2, "abcd567"}, {3, 0, "abcd567"},
  };
  for (const Case& c : cases) {
    tStatus status;
    vqcofa::String s;
    s.append("abcd567", status);
    s.erase(c.position, c.count);
    EXPECT_STREQ(s.c_str(), c.expected) << c.position << "," << c.count;
    EXPECT_EQ(s.length(), std::string(c.expected).size());
  }
}

using ContainerVector = Containers;

std::vector<unsigned> contents(const vqcofa::Vector<unsigned int>& v) {
  return std::vector<unsigned>(v.begin(), v.end());
}

// The first allocation holds 8 elements and the ninth raises that to 8 + 4 = 12. Inserting 40 more
// needs 49, which is above 12 + 6 = 18, so the capacity becomes exactly 49.
TEST_F(ContainerVector, GrowsToEightThenByHalf) {
  tStatus status;
  vqcofa::Vector<unsigned int> v;
  const unsigned one = 1;
  v.insert_(v.end(), &one, &one + 1, status);
  EXPECT_EQ(v.capacity(), 8u);
  const unsigned seven[7] = {2, 3, 4, 5, 6, 7, 8};
  const uint64_t before = allocations();
  v.insert_(v.end(), seven, seven + 7, status);
  EXPECT_EQ(allocations(), before);   // fits: no allocation
  EXPECT_EQ(v.capacity(), 8u);
  v.insert_(v.begin() + 4, &one, &one + 1, status);
  EXPECT_EQ(v.capacity(), 12u);
  EXPECT_EQ(contents(v), (std::vector<unsigned>{1, 2, 3, 4, 1, 5, 6, 7, 8}));
  // A range larger than the growth step takes its own size.
  std::vector<unsigned> many(40, 9);
  v.insert_(v.begin(), many.data(), many.data() + many.size(), status);
  EXPECT_EQ(v.capacity(), 49u);
  EXPECT_EQ(v.size(), 49u);
  EXPECT_EQ(v[0], 9u);
  // The 40 new elements went in at the front, so the old first element is now at index 40.
  EXPECT_EQ(v[40], 1u);
  EXPECT_EQ(status.getCode(), 0);
}

TEST_F(ContainerVector, InsertsInPlaceAndClearKeepsTheStorage) {
  tStatus status;
  vqcofa::Vector<unsigned int> v;
  const unsigned a[3] = {10, 20, 30};
  v.insert_(v.end(), a, a + 3, status);
  const unsigned b[2] = {11, 12};
  v.insert_(v.begin() + 1, b, b + 2, status);
  v.insert_(v.begin(), b, b, status);   // empty range
  EXPECT_EQ(contents(v), (std::vector<unsigned>{10, 11, 12, 20, 30}));
  const unsigned* storage = v.data();
  v.clear();
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.capacity(), 8u);
  v.push_back(5, status);
  // The same data pointer after clear() and push_back shows that the old storage is used again.
  EXPECT_EQ(v.data(), storage);
  EXPECT_EQ(contents(v), (std::vector<unsigned>{5}));
}

// The source is part of the vector itself, so opening the gap moves some of the elements still to
// be copied. The values inserted must be those from before the call: {1, 2, 3} placed at index 1
// of {1, 2, 3, 4} gives {1, 1, 2, 3, 2, 3, 4}.
TEST_F(ContainerVector, InsertingItsOwnElements) {
  tStatus status;
  vqcofa::Vector<unsigned int> v;
  const unsigned a[4] = {1, 2, 3, 4};
  v.insert_(v.end(), a, a + 4, status);
  // In place: the copied range straddles the insertion point.
  v.insert_(v.begin() + 1, v.begin(), v.begin() + 3, status);
  EXPECT_EQ(contents(v), (std::vector<unsigned>{1, 1, 2, 3, 2, 3, 4}));
  // Growing.
  v.insert_(v.begin() + 2, v.begin(), v.end(), status);
  EXPECT_EQ(contents(v), (std::vector<unsigned>{1, 1, 1, 1, 2, 3, 2, 3, 4, 2, 3, 2, 3, 4}));
  // The 7 + 7 elements exceed 8 + 4 and so take a capacity of exactly 14, which is now full. This
  // push_back has to grow while its argument still refers to an element in the old storage.
  v.push_back(v[8], status);
  EXPECT_EQ(v[14], 4u);
  EXPECT_EQ(status.getCode(), 0);
}

TEST_F(ContainerVector, FailuresLeaveTheVectorUnchanged) {
  vqcofa::Vector<unsigned int> v;
  tStatus status;
  const unsigned a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Eight elements fill the first capacity exactly, so one more has to allocate and runs into the
  // injected failure.
  v.insert_(v.end(), a, a + 8, status);

  tStatus exhausted;
  {
    host::FaultScope noMemory(host::fault::kMalloc);
    v.insert_(v.begin(), a, a + 1, exhausted);
  }
  EXPECT_EQ(exhausted.getCode(), kStatusOutOfMemory);
  EXPECT_EQ(v.capacity(), 8u);
  EXPECT_EQ(contents(v), std::vector<unsigned>(a, a + 8));

  tStatus failed;
  failed.code = kStatusTimedOut;
  // An insert that starts with an error in its status must keep that error and must not even
  // allocate.
  const uint64_t before = allocations();
  v.insert_(v.end(), a, a + 8, failed);
  EXPECT_EQ(failed.getCode(), kStatusTimedOut);
  EXPECT_EQ(v.size(), 8u);
  EXPECT_EQ(allocations(), before);

  // Positions outside the elements and reversed ranges are refused.
  tStatus outside;
  v.insert_(v.end() + 1, a, a + 1, outside);
  EXPECT_EQ(outside.getCode(), kStatusInvalidArgument);
  tStatus reversed;
  v.insert_(v.begin(), a + 2, a, reversed);
  EXPECT_EQ(reversed.getCode(), kStatusInvalidArgument);
  EXPECT_EQ(v.size(), 8u);
}

TEST_F(ContainerVector, PlainRecordsOfAnyType) {
  struct Record {
    uint64_t id;
    uint8_t tag;
  };
  tStatus status;
  vqcofa::Vector<Record> v;
  // Growth counts elements, not bytes, so the 16-byte records follow the same steps as the
  // integers. The last tag is 19 * 3 = 57, which still fits in a byte.
  for (uint64_t i = 0; i < 20; ++i) v.push_back(Record{i, static_cast<uint8_t>(i * 3)}, status);
  EXPECT_EQ(v.size(), 20u);
  EXPECT_EQ(v.capacity(), 27u);   // 8, 12, 18, 27
  EXPECT_EQ(v[19].id, 19u);
  EXPECT_EQ(v[19].tag, 57);
}

using FixedArray = Containers;

// insert takes a position and a value, while _insert takes a position and a number of slots to
// open. The first three calls build {1, 3} and then {1, 2, 3}; insert(0, 0) puts the 0 in front.
TEST_F(FixedArray, InsertOpensSlots) {
  tArray<unsigned char, 256> array;
  array.push_back(1);
  array.push_back(3);
  array.insert(1, 2);
  array.insert(0, 0);
  ASSERT_EQ(array.size(), 4u);
  EXPECT_EQ(std::vector<int>(array.data(), array.data() + 4), (std::vector<int>{0, 1, 2, 3}));
  array._insert(4, 2);   // zero-filled slots at the end
  EXPECT_EQ(array[4], 0);
  EXPECT_EQ(array[5], 0);
}

using FixedArrayDeathTest = FixedArray;

// The array has a fixed room of 256 elements and no status to report through, so a 257th element
// stops the program. EXPECT_DEATH runs its statement in a child process, which leaves the parent's
// array and allocator counts as they were.
TEST_F(FixedArrayDeathTest, OverflowIsAFatalAssertion) {
  tArray<unsigned char, 256> array;
  for (int i = 0; i < 256; ++i) array.push_back(static_cast<unsigned char>(i));
  EXPECT_EQ(array.size(), 256u);
  EXPECT_DEATH(
      {
        host::setDebuggerEcho(true);
        array.insert(0, 7);
      },
      "tArray.h\\|[0-9]+\\] !!ASSERT!!\n.*tArray.h\\|[0-9]+\\] ASSERT\\(_size\\+n <= kMaxSize\\)\n"
      "KORA halt: vqy13k .*tArray.h:[0-9]+ ASSERT\\(_size\\+n <= kMaxSize\\)");
  tArray<unsigned char, 256> small;
  // The array is empty and has plenty of room, so here the position check fires and not the one
  // for size: 1 is greater than _size, which is 0.
  EXPECT_DEATH(small._insert(1, 1), "ASSERT\\(position <= _size\\)");
}

using PlatformString = Containers;

// Unlike vqcofa::String, this string grows to exactly the length it needs, and a shorter text
// keeps the larger capacity: 5 stays for "bye", then 9 for "bye-there", then 9 + 6 = 15.
TEST_F(PlatformString, AssignAndAppendGrowExactly) {
  tStatus status;
  tBasicString<char> s;
  s.assign("hello", status);
  EXPECT_STREQ(s.c_str(), "hello");
  EXPECT_EQ(s.capacity(), 5u);
  const uint64_t before = allocations();
  s.assign("bye", status);   // fits in place
  EXPECT_EQ(allocations(), before);
  EXPECT_STREQ(s.c_str(), "bye");
  EXPECT_EQ(s.capacity(), 5u);
  s.append("-there", status);
  EXPECT_STREQ(s.c_str(), "bye-there");
  EXPECT_EQ(s.capacity(), 9u);
  s.append(s.c_str() + 3, status);   // its own text, while growing
  EXPECT_STREQ(s.c_str(), "bye-there-there");
  EXPECT_EQ(s.capacity(), 15u);
  s.assign("", status);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_FALSE(s.hasError());
}

// reserve takes no status, so the string stores the failure itself and hands it to the next call
// that has one. That call reports the error and leaves the text unchanged.
TEST_F(PlatformString, FailedGrowthIsReportedByTheNextStatusCall) {
  tBasicString<char> s;
  tStatus status;
  s.assign("abc", status);
  {
    host::FaultScope noMemory(host::fault::kMalloc);
    s.reserve(100);
  }
  EXPECT_TRUE(s.hasError());
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(status.getCode(), 0);
  // Memory is available again at this point, so the out-of-memory code comes from the failed
  // reserve and not from this append.
  s.append("d", status);
  EXPECT_EQ(status.getCode(), kStatusOutOfMemory);
  EXPECT_STREQ(s.c_str(), "abc");

  tBasicString<char> huge;
  // This size fails without an injected fault, and the error is kept for the next assign in the
  // same way.
  huge.reserve(UINT64_MAX);
  EXPECT_TRUE(huge.hasError());
  tStatus reported;
  huge.assign("x", reported);
  EXPECT_EQ(reported.getCode(), kStatusOutOfMemory);

  tBasicString<char> other;
  tStatus failed;
  {
    host::FaultScope noMemory(host::fault::kMalloc);
    // A call that has a status reports its own failure at once, and the string that was empty
    // stays empty.
    other.assign("long text", failed);
  }
  EXPECT_EQ(failed.getCode(), kStatusOutOfMemory);
  EXPECT_STREQ(other.c_str(), "");
}

TEST(FixedPoint, FormatsAndValues) {
  const tFixedPointFormat defaults;
  EXPECT_EQ(defaults.isSigned, 0);
  EXPECT_EQ(defaults.wordLength, 1);
  EXPECT_EQ(defaults.integerWordLength, 1);
  EXPECT_EQ(tFixedPointValue().getRaw(), 0u);
  EXPECT_TRUE(tFixedPointValue().getFormat() == defaults);

  const tFixedPointValue v(5, tFixedPointFormat(false, 64, 40));
  const tFixedPointValue copy = v;
  EXPECT_TRUE(copy == v);
  EXPECT_FALSE(copy != v);
  // Equality covers the raw value and the three format fields. These four comparisons change one
  // of them at a time: integer word length, raw value, sign, word length.
  EXPECT_TRUE(v != tFixedPointValue(5, tFixedPointFormat(false, 64, 32)));
  EXPECT_TRUE(v != tFixedPointValue(6, tFixedPointFormat(false, 64, 40)));
  EXPECT_TRUE(v != tFixedPointValue(5, tFixedPointFormat(true, 64, 40)));
  EXPECT_TRUE(v != tFixedPointValue(5, tFixedPointFormat(false, 36, 40)));
  // The three-argument constructor takes a format alone and leaves the raw value at 0.
  const tFixedPointValue tdc(false, 36, 7);
  EXPECT_EQ(tdc.getFormat().wordLength, 36);
  EXPECT_EQ(tdc.getFormat().integerWordLength, 7);
  EXPECT_EQ(tdc.getRaw(), 0u);
}

// A side is too old when its version is below the oldest one the other side accepts, and bad when
// it is below its own oldest. With self 1/1 and peer 2/3, self is too old (1 < 3), then the peer
// is bad (2 < 3), and the later code replaces the earlier one while the flag stays set.
TEST(VersionCompatibility, ChecksInOrderLaterCodesWin) {
  constexpr uint32_t kPeerOld = 1, kSelfOld = 2, kSelfBad = 3, kPeerBad = 4;
  struct Case {
    uint64_t selfVersion, selfOldest, peerVersion, peerOldest;
    bool peerTooOld, selfTooOld;
    uint32_t code;
  };
  const Case cases[] = {
      {1, 1, 1, 1, false, false, 0},
      {1, 1, 2, 2, false, true, kSelfOld},
      {1, 1, 2, 3, false, true, kPeerBad},
      {5, 3, 2, 1, true, false, kPeerOld},
      {5, 6, 5, 1, true, false, kSelfBad},
      {3, 2, 4, 1, false, false, 0},
  };
  for (const Case& c : cases) {
    // The record starts with non-zero fields, so the cases that expect no flags and code 0 also
    // show that the check clears what was there.
    tVersionCompatibility record{1, 1, 99};
    checkVersionCompatibility(record, c.selfVersion, c.selfOldest, c.peerVersion, c.peerOldest,
                              kPeerOld, kSelfOld, kSelfBad, kPeerBad);
    EXPECT_EQ(isPeerTooOld(record), c.peerTooOld) << c.selfVersion << c.selfOldest << c.peerVersion;
    EXPECT_EQ(isSelfTooOld(record), c.selfTooOld) << c.selfVersion << c.selfOldest << c.peerVersion;
    EXPECT_EQ(record.code, c.code) << c.selfVersion << c.selfOldest << c.peerVersion;
  }
  // A code of 0 assigns nothing: the earlier code stays.
  tVersionCompatibility record{};
  // Self is too old here (1 < 3), which stores 0xbffa0001. The peer is also below its own oldest
  // (2 < 3), but the code given for that is 0.
  checkVersionCompatibility(record, 1, 1, 2, 3, 0, 0xbffa0001u, 0, 0);
  EXPECT_EQ(getVersionCheckStatus(record), driverCode(0xbffa0001u));
  tStatus status;
  status.setCode(getVersionCheckStatus(record), "vqy13k", "f", 1);
  EXPECT_LT(status.getCode(), 0);
}

}  // namespace
