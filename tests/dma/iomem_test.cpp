#include <gtest/gtest.h>

#include <vector>

#include "host/faults.h"
#include "host/iomem.h"
#include "host/trace.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_iomem.h"

namespace {

// Counts writes of one trigger register and answers reads from the model.
class CountingWindow : public host::RegisterWindow {
 public:
  CountingWindow() : RegisterWindow("counting", 0x100) {}
  uint64_t read(uint64_t offset, unsigned width) override {
    return offset == 0x10 ? 0xCAFEF00D : RegisterWindow::read(offset, width);
  }
  void write(uint64_t offset, unsigned width, uint64_t value) override {
    RegisterWindow::write(offset, width, value);
    // Captures the memory at the moment of the trigger write, so the test can tell whether a plain
    // store made earlier was already visible.
    if (offset == 0x20) seen64.push_back(load64(0x40));   // plain store set beforehand
  }
  std::vector<uint64_t> seen64;
};

TEST(RegisterWindows, AccessesOfEachWidthReachTheWindowAndTheTrace) {
  CountingWindow w;
  uint8_t* base = w.memory();
  host::startTrace();
  nVQKIX100_memoryWrite8(base + 1, 0xAB);
  nVQKIX100_memoryWrite16(base + 2, 0x1234);
  nVQKIX100_memoryWrite32(base + 4, 0xDEADBEEF);
  EXPECT_EQ(nVQKIX100_memoryRead8(base + 1), 0xAB);
  EXPECT_EQ(nVQKIX100_memoryRead16(base + 2), 0x1234);
  EXPECT_EQ(nVQKIX100_memoryRead32(base + 4), 0xDEADBEEFu);
  EXPECT_EQ(nVQKIX100_memoryRead32(base + 0x10), 0xCAFEF00Du);
  *reinterpret_cast<volatile uint64_t*>(base + 0x40) = 0x1122334455667788ull;
  nVQKIX100_memoryWrite32(base + 0x20, 1);
  host::stopTrace();
  // Little-endian layout: byte 0 was not written, byte 1 is 0xAB, bytes 2 and 3 are 0x1234, which
  // reads as 0x1234AB00.
  EXPECT_EQ(w.load32(0), 0x1234AB00u);
  ASSERT_EQ(w.seen64.size(), 1u);
  EXPECT_EQ(w.seen64[0], 0x1122334455667788ull);

  const auto trace = host::takeTrace();
  // Three writes, three reads, the read at 0x10 and the write at 0x20. The plain 64-bit store
  // bypasses the kernel layer and leaves no event.
  ASSERT_EQ(trace.size(), 8u);
  EXPECT_EQ(trace[0].kind, host::TraceEvent::Kind::kWrite);
  EXPECT_EQ(trace[0].address, 1u);
  EXPECT_EQ(trace[0].width, 1u);
  EXPECT_EQ(trace[6].value, 0xCAFEF00Du);
  EXPECT_EQ(trace[6].space, "counting");
  for (size_t i = 1; i < trace.size(); ++i) EXPECT_GT(trace[i].sequence, trace[i - 1].sequence);
}

TEST(RegisterWindows, AccessOutsideEveryWindowIsAViolationAndReadsAllOnes) {
  CountingWindow w;
  // Four bytes from 0xFE end at 0x102, past the window's 0x100.
  EXPECT_EQ(nVQKIX100_memoryRead32(w.memory() + 0xFE), 0xFFFFFFFFu);   // runs past the end
  uint32_t stray = 0;
  nVQKIX100_memoryWrite32(&stray, 5);
  EXPECT_EQ(stray, 0u);
  EXPECT_EQ(host::takeViolations().size(), 2u);
}

TEST(RegisterWindows, PhysicalMappingOfAnAttachedWindow) {
  CountingWindow w;
  host::attachWindow(w, 0xF0000000);
  struct Case {
    uint64_t physical, size;
    bool mapped;
  };
  // A range must lie wholly inside the window: 0x80 + 0x80 ends exactly at 0x100 and maps, 0x80 +
  // 0x81 is one byte too long, and 0xEFFFFFFF starts one byte early.
  const Case cases[] = {{0xF0000000, 0x100, true}, {0xF0000080, 0x80, true},
                        {0xF0000080, 0x81, false}, {0xEFFFFFFF, 2, false},
                        {0xF0000100, 1, false}};
  for (const Case& c : cases) {
    void* a = nVQKIX230_mapPhysicalToKernel(c.physical, c.size, 0);
    EXPECT_EQ(a != nullptr, c.mapped) << std::hex << c.physical << " " << c.size;
    if (a != nullptr) {
      EXPECT_EQ(a, w.memory() + (c.physical - 0xF0000000));
      EXPECT_EQ(host::liveIoMappings(), 1u);
      nVQKIX230_unmapPhysicalFromKernel(a, 0);
    }
  }
  EXPECT_EQ(host::liveIoMappings(), 0u);
  {
    host::FaultScope fail("kix.mapPhysicalToKernel");
    EXPECT_EQ(nVQKIX230_mapPhysicalToKernel(0xF0000000, 4, 0), nullptr);
  }
  host::detachWindow(w);
  EXPECT_EQ(nVQKIX230_mapPhysicalToKernel(0xF0000000, 4, 0), nullptr);
  nVQKIX230_unmapPhysicalFromKernel(w.memory(), 0);
  // The single violation is the unmap of an address that has no live mapping. The refused map
  // calls above report none.
  EXPECT_EQ(host::takeViolations().size(), 1u);
}

}  // namespace
