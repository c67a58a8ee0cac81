// The BAR0 window hands each access to the block mounted there, traces it
// under "bar0" with its BAR0 offset, and reports accesses nothing answers.
#include <gtest/gtest.h>

#include "host/bar0.h"
#include "host/trace.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_iomem.h"

namespace {

TEST(Bar0Window, AccessesReachTheMountedBlockAtItsOffset) {
  host::Bar0Window bar0;
  host::MemoryBlock fpga("fpga", 0x100);
  bar0.mount(0x80000, fpga);
  auto* base = bar0.memory();
  host::startTrace();
  // Window offset 0x80010 less the mount offset 0x80000 is 0x10 inside the block.
  nVQKIX100_memoryWrite32(base + 0x80010, 0x12345678u);
  EXPECT_EQ(fpga.peek(0x10), 0x12345678u);
  EXPECT_EQ(nVQKIX100_memoryRead32(base + 0x80010), 0x12345678u);
  auto trace = host::takeTrace();
  host::stopTrace();
  // The window's write and read only: the peek between them goes straight to the block and leaves
  // no event.
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].space, "bar0");
  EXPECT_EQ(trace[0].address, 0x80010u);
  EXPECT_EQ(trace[0].kind, host::TraceEvent::Kind::kWrite);
  EXPECT_EQ(trace[1].kind, host::TraceEvent::Kind::kRead);
  EXPECT_TRUE(host::takeViolations().empty());
}

TEST(Bar0Window, AccessesWhereNoBlockAnswersAreReported) {
  host::Bar0Window bar0;
  host::MemoryBlock fpga("fpga", 0x100);
  bar0.mount(0x80000, fpga);
  auto* base = bar0.memory();
  // The block covers 0x80000 to 0x800FF, so the first two offsets are the words just below and
  // just above it.
  struct Case {
    uint64_t offset;
  } cases[] = {{0x7FFFC}, {0x80100}, {0x0}, {0xFFFFC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // All ones is what a PCI read without an answer gives.
    EXPECT_EQ(nVQKIX100_memoryRead32(base + c.offset), 0xFFFFFFFFu);
    nVQKIX100_memoryWrite32(base + c.offset, 1);
    // One report for the read and one for the write. Taking them empties the list, so the next
    // case counts from zero.
    EXPECT_EQ(host::takeViolations().size(), 2u);
  }
}

}  // namespace
