/*
 * Exercises the runtime layer under the driver: allocation, exit lists, static objects, number
 * text and memory operations. The allocation tests read the header in front of a block and compare
 * the host's block counters before and after. Exit list entries come from the same allocator, so
 * those counters also show whether the list frees them. The load test joins these parts: loading
 * builds the global objects and enters them in the exit list, and unloading must bring the block
 * count back to where it began.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/driverRegistry.h"
#include "host/faults.h"
#include "host/memory.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/cppRuntime/cppRunTime.h"
#include "vqkora/cppRuntime/numberText.h"
#include "vqkora/memory/memoryOps.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/trace/tTrace.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

// Two 64-bit words lie in front of the returned pointer: the total size, header included, and the
// flag. A 40-byte Payload thus records 56. Valid just for pointers from these allocation
// functions.
const uint64_t* headerOf(const void* p) { return static_cast<const uint64_t*>(p) - 2; }

struct Payload {
  uint64_t words[5];
};

TEST(Allocation, StatusFormWritesTheHeaderAndFreesTheBlock) {
  const uint64_t before = host::liveKernelBlocks();
  tStatus status;
  for (bool flag : {false, true}) {
    // Called as a function, operator new returns raw memory without constructing anything, so the
    // matching sized operator delete is called directly as well.
    void* p = operator new(sizeof(Payload), status, flag);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(headerOf(p)[0], sizeof(Payload) + 16);
    EXPECT_EQ(headerOf(p)[1], flag ? 1u : 0u);
    EXPECT_EQ(host::liveKernelBlocks(), before + 1);
    operator delete(p, sizeof(Payload));
  }
  auto* array = new (status, false) Payload[3];
  ASSERT_NE(array, nullptr);
  delete[] array;
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(host::liveKernelBlocks(), before);
  EXPECT_EQ(host::allocationStats().foreignFrees, 0u);
}

TEST(Allocation, NoStatusFormUsesFlagOneAndGivesNullOnFailure) {
  void* p = allocateWithoutStatus(24);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(headerOf(p)[0], 40u);
  EXPECT_EQ(headerOf(p)[1], 1u);
  freeAllocation(p);

  const uint64_t allocations = host::allocationStats().totalAllocations;
  // The size is 2^64 - 8, and adding the 16 header bytes would wrap to 8. The request must be
  // refused before it reaches the kernel allocator, which the unchanged count confirms.
  EXPECT_EQ(allocateWithoutStatus(UINT64_MAX - 7), nullptr);
  EXPECT_EQ(host::allocationStats().totalAllocations, allocations);
  host::FaultScope noMemory(host::fault::kMalloc);
  EXPECT_EQ(allocateWithoutStatus(8), nullptr);
}

TEST(Allocation, FailuresReportOutOfMemory) {
  const uint64_t allocations = host::allocationStats().totalAllocations;
  tStatus tooLarge(tStatus::kFullSize);
  EXPECT_EQ(operator new(UINT64_MAX - 7, tooLarge, false), nullptr);
  EXPECT_EQ(tooLarge.getCode(), kStatusOutOfMemory);
  EXPECT_STREQ(tooLarge.component, "vqy13k");
  EXPECT_STREQ(tooLarge.file, "vqkora/cppNewDelete/newDelete.cpp");
  EXPECT_EQ(host::allocationStats().totalAllocations, allocations);

  tStatus exhausted;
  {
    host::FaultScope noMemory(host::fault::kMalloc);
    // Payload() zeroes the object, which would write through null here. The language skips that
    // step for a null result when the operator new is declared non-throwing, so this form depends
    // on that declaration.
    EXPECT_EQ(new (exhausted, false) Payload(), nullptr);
  }
  EXPECT_EQ(exhausted.getCode(), kStatusOutOfMemory);
}

TEST(Allocation, StatusHoldingAnErrorAllocatesNothing) {
  const uint64_t allocations = host::allocationStats().totalAllocations;
  tStatus status;
  status.code = kStatusTimedOut;
  // An error already in the status stops both the single and the array form, and the earlier code
  // is kept instead of being replaced by an out-of-memory one.
  EXPECT_EQ(new (status, false) Payload(), nullptr);
  EXPECT_EQ(operator new[](16, status, false), nullptr);
  EXPECT_EQ(status.getCode(), kStatusTimedOut);
  EXPECT_EQ(host::allocationStats().totalAllocations, allocations);

  // A warning does not stop the allocation.
  tStatus warned;
  warned.code = 5;
  Payload* p = new (warned, false) Payload();
  EXPECT_NE(p, nullptr);
  delete p;
}

TEST(Allocation, DeletingNullDoesNothing) {
  const host::AllocationStats before = host::allocationStats();
  Payload* none = nullptr;
  delete none;
  delete[] none;
  // A delete expression on null need not reach the operator at all, so the functions are also
  // called directly to show that they handle null themselves.
  operator delete(nullptr, sizeof(Payload));
  freeAllocation(nullptr);
  EXPECT_EQ(host::allocationStats().liveBlocks, before.liveBlocks);
  EXPECT_EQ(host::allocationStats().foreignFrees, 0u);
}

// The exit callback receives a single pointer, which carries the number to record, so the
// destination has to be a global. It must be set before the list runs.
std::vector<int>* gOrder = nullptr;
void record(void* argument) { gOrder->push_back(static_cast<int>(reinterpret_cast<intptr_t>(argument))); }

TEST(ExitList, RunsNewestFirstAndFreesEveryEntry) {
  const uint64_t before = host::liveKernelBlocks();
  std::vector<int> order;
  gOrder = &order;
  tAtExitEntry* head = nullptr;
  // Each registration becomes the new head, so 1, 2, 3 are run as 3, 2, 1. A local head keeps the
  // test apart from the driver's own list.
  for (intptr_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(registerAtExit(record, reinterpret_cast<void*>(i), &head), 0);
  }
  // Entries come from the no-status allocation.
  EXPECT_EQ(headerOf(head)[0], sizeof(tAtExitEntry) + 16);
  EXPECT_EQ(headerOf(head)[1], 1u);
  EXPECT_EQ(host::liveKernelBlocks(), before + 3);
  runAtExitList(&head);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(host::liveKernelBlocks(), before);
}

TEST(ExitList, FailedRegistrationReturnsAllOnes) {
  tAtExitEntry* head = nullptr;
  host::FaultScope noMemory(host::fault::kMalloc);
  EXPECT_EQ(registerAtExit(record, nullptr, &head), -1);
  // A failed registration must leave the list as it was, with no half-linked entry at its head.
  EXPECT_EQ(head, nullptr);
}

TEST(StaticObjects, LoadBuildsTheGlobalTraceOnTheConsoleAndUnloadDestroysThem) {
  const uint64_t before = host::liveKernelBlocks();
  ASSERT_EQ(globalTrace(), nullptr);
  ASSERT_EQ(host::loadDriver(), 0);
  // The console was built first (the table runs last to first), so the
  // trace found it.
  ASSERT_NE(globalConsoleTraceDestination(), nullptr);
  ASSERT_NE(globalTrace(), nullptr);
  EXPECT_EQ(globalTrace()->getDestination(), globalConsoleTraceDestination());
  // Registered in construction order: the trace is destroyed first.
  ASSERT_NE(gAtExitList, nullptr);
  // The head is the newest entry. The trace uses the console as its destination, so destroying the
  // console first would leave the trace pointing at a dead object.
  EXPECT_EQ(gAtExitList->argument, globalTrace());
  ASSERT_NE(gAtExitList->next, nullptr);
  EXPECT_EQ(gAtExitList->next->argument, globalConsoleTraceDestination());

  // A second user only counts.
  initializeCPPRunTime();
  // Must not destroy the objects, because the loaded driver still counts as a user; the unload
  // below is what ends the last use.
  finalizeCPPRunTime();
  EXPECT_NE(globalTrace(), nullptr);

  host::unloadDriver();
  EXPECT_EQ(globalTrace(), nullptr);
  EXPECT_EQ(globalConsoleTraceDestination(), nullptr);
  EXPECT_EQ(gAtExitList, nullptr);
  EXPECT_EQ(host::liveKernelBlocks(), before);
}

// The returned pointer must stand on the terminator, exactly count characters in. Shorter values
// are zero-filled and longer ones keep their low digits: 0x12345 in three digits is 345.
std::string digits(uint64_t value, uint32_t count, uint32_t base) {
  char buffer[80];
  char* end = formatDigits(buffer, value, count, base);
  EXPECT_EQ(*end, '\0');
  EXPECT_EQ(end - buffer, static_cast<ptrdiff_t>(count));
  return buffer;
}

std::string number(uint64_t value, uint32_t base) {
  // The longest text, base 2 with 64 digits, needs 2 + 64 + 1 = 67 bytes.
  char buffer[80];
  char* end = formatNumber(buffer, value, base);
  EXPECT_EQ(*end, '\0');
  EXPECT_EQ(static_cast<size_t>(end - buffer), std::strlen(buffer));
  return buffer;
}

// Base 16 is marked 0x, base 10 has no mark, and the others show the base before a #: 255 in base
// 8 is 3*64 + 7*8 + 7, written 8#377. Zero still yields one digit.
TEST(NumberText, FormatDigitsAndNumber) {
  EXPECT_EQ(digits(0x1F, 4, 16), "001F");
  EXPECT_EQ(digits(0x12345, 3, 16), "345");
  EXPECT_EQ(digits(35, 2, 36), "0Z");
  EXPECT_EQ(digits(7, 0, 10), "");
  EXPECT_EQ(number(255, 16), "0xFF");
  EXPECT_EQ(number(255, 8), "8#377");
  EXPECT_EQ(number(5, 2), "2#101");
  EXPECT_EQ(number(0, 16), "0x0");
  EXPECT_EQ(number(0, 10), "0");
  EXPECT_EQ(number(UINT64_MAX, 10), "18446744073709551615");
  EXPECT_EQ(number(UINT64_MAX, 2), "2#" + std::string(64, '1'));
  // Bases that have no digits fall back to decimal instead of dividing by 0.
  EXPECT_EQ(number(42, 0), "42");
  EXPECT_EQ(number(42, 1), "42");
}

TEST(NumberText, ParseUnsigned) {
  struct Case {
    const char* text;
    uint32_t base;
    uint64_t expected;
  };
  // Leading white space and a 0x mark are skipped, but the mark doesn't change the base: "0x10" in
  // base 10 gives 10. Text without a usable digit gives 0.
  const Case cases[] = {
      {" 0x1f", 16, 31},
      {"0x10", 10, 10},
      {"\t\n\v\f\r 42z", 10, 42},
      {"0XAbC", 16, 0xABC},
      {"777", 8, 0777},
      {"", 10, 0},
      {"x1", 16, 0},
      // Reading stops at the first character outside the base.
      {"19", 8, 1},
      {"1a", 10, 1},
      {"102", 2, 2},
      {"18446744073709551615", 10, UINT64_MAX},
      {"0xFFFFFFFFFFFFFFFF", 16, UINT64_MAX},
      // Too large: the overflow value, never a wrapped one.
      {"18446744073709551616", 10, kParseOverflow},
      {"0x10000000000000000", 16, kParseOverflow},
      {"99999999999999999999999", 10, kParseOverflow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseUnsigned(c.text, c.base), c.expected) << '"' << c.text << "\" base " << c.base;
  }
  EXPECT_EQ(parseUnsigned(nullptr, 10), 0u);
  // 2^64 would wrap to 0, the result for empty text, so the overflow value must differ from 0.
  EXPECT_NE(parseUnsigned("18446744073709551616", 10), 0u);
}

TEST(NumberText, CompareStrings) {
  struct Case {
    const char* a;
    const char* b;
    int32_t expected;
  };
  // Results are exactly -1, 0 or 1, not a byte difference. As a signed character 0xE9 is -23 and
  // sorts before 'a' at 97; the standard strcmp compares unsigned bytes and would order them the
  // other way.
  const Case cases[] = {
      {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1},
      {"abc", "ab", 1},  {"", "", 0},        {"", "a", -1},
      // Signed characters: a byte above 127 sorts before ASCII.
      {"\xe9", "a", -1}, {"a", "\xe9", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(compareStrings(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(MemoryOps, ForwardToTheKernelLayer) {
  unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char b[8] = {};
  EXPECT_EQ(memCpy(b, a, sizeof a), b);
  EXPECT_EQ(memCmp(a, b, sizeof a), 0);
  b[7] = 9;
  EXPECT_NE(memCmp(a, b, sizeof a), 0);
  // Source and target share a[2] and a[3]. Copying byte by byte from the front would overwrite
  // them before they are read and give 1, 2, 1, 2, 1, 2 at the start.
  memMove(a + 2, a, 4);
  EXPECT_EQ(std::vector<int>(a, a + 8), (std::vector<int>{1, 2, 1, 2, 3, 4, 7, 8}));
  // The fill value is passed as a byte.
  memSet(b, 0x1AB, 3);
  EXPECT_EQ(b[0], 0xAB);
  EXPECT_EQ(b[2], 0xAB);
  // The fill stops after three bytes, so the fourth still holds the 4 copied from a.
  EXPECT_EQ(b[3], 4);
}

}  // namespace
