// The register trace narrowed to what a test checks: filters by window and
// address range, and a bound that keeps the newest events.
#include <gtest/gtest.h>

#include <vector>

#include "host/iomem.h"
#include "host/trace.h"
#include "vqkora/kix/nVQKIX_iomem.h"

namespace {

// One traced access reduced to the fields the tests compare; the sequence number is left out, so
// expected lists can be written as literals.
struct Seen {
  std::string space;
  uint64_t address;
  uint64_t value;
  bool operator==(const Seen&) const = default;
};

// Empties the trace through takeTrace, so a second call returns only what was recorded since the
// first. On the way it checks that sequence numbers never go down.
std::vector<Seen> seen() {
  std::vector<Seen> out;
  uint64_t sequence = 0;
  for (const host::TraceEvent& e : host::takeTrace()) {
    EXPECT_GE(e.sequence, sequence);
    sequence = e.sequence;
    out.push_back({e.space, e.address, e.value});
  }
  return out;
}

TEST(RegisterTrace, FiltersKeepOnlyTheirWindowsAndRanges) {
  host::RegisterWindow a("a", 0x100);
  host::RegisterWindow b("b", 0x100);
  host::startTrace();
  // The range is half-open: 0x1c in "a" is kept and 0x20 is not. "b" has no range, so all four of
  // its writes are kept.
  host::setTraceFilters({{"a", 0x10, 0x20}, {"b"}});
  for (uint64_t offset : {0x0, 0x10, 0x1c, 0x20}) {
    nVQKIX100_memoryWrite32(a.memory() + offset, static_cast<uint32_t>(offset));
    nVQKIX100_memoryWrite32(b.memory() + offset, static_cast<uint32_t>(offset + 1));
  }
  EXPECT_FALSE(host::traceWants("a", 0x20));
  EXPECT_TRUE(host::traceWants("a", 0x1f));
  const std::vector<Seen> expected = {{"b", 0x0, 0x1},   {"a", 0x10, 0x10}, {"b", 0x10, 0x11},
                                      {"a", 0x1c, 0x1c}, {"b", 0x1c, 0x1d}, {"b", 0x20, 0x21}};
  EXPECT_EQ(seen(), expected);
  // An empty list lifts the filtering: offset 0 of "a", left out above, is now recorded, and for a
  // read.
  host::setTraceFilters({});
  nVQKIX100_memoryRead32(a.memory());
  EXPECT_EQ(seen(), (std::vector<Seen>{{"a", 0, 0}}));
  host::stopTrace();
}

TEST(RegisterTrace, ABoundKeepsTheNewestAndCountsTheDropped) {
  host::RegisterWindow w("w", 0x10);
  host::startTrace();
  host::setTraceCapacity(3);
  for (uint32_t i = 0; i < 10; ++i) nVQKIX100_memoryWrite32(w.memory() + 4, i);
  // Ten writes less the three kept gives 7. Read this before seen(), since taking the trace also
  // resets the count.
  EXPECT_EQ(host::traceDropped(), 7u);
  EXPECT_EQ(seen(), (std::vector<Seen>{{"w", 4, 7}, {"w", 4, 8}, {"w", 4, 9}}));
  EXPECT_EQ(host::traceDropped(), 0u);
  host::stopTrace();
}

}  // namespace
