/*
 * Checks the map that turns a range of a page list into bus segments by way of a kernel list
 * object. Mapping fills the segments, an iterator hands them out, and prepare and complete calls
 * are passed on to the kernel list. The list outlives a smaller remapping and goes away with the
 * map, and a failed mapping leaves no segments behind.
 */
#include <gtest/gtest.h>

#include "dma_fixture.h"
#include "host/faults.h"
#include "vqkora/dma/tStandardDMAMap.h"
#include "vqkora/status/statusCodes.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

constexpr uint64_t kPage = 4096;

class StandardDMAMap : public vqtest::DmaTest {
 protected:
  void SetUp() override {
    DmaTest::SetUp();
    configure(tDMAConfiguration::kDMAType64Bit, true);
  }
};

TEST_F(StandardDMAMap, MapsThroughTheKernelList) {
  // The first two pages are adjacent and the third is not, so the range should come out as two
  // segments.
  tPageList& src = source({0x90000000, 0x90001000, 0x90003000});
  src.offset = 16;
  tStatus status;
  {
    tStandardDMAMap m(&config_);
    EXPECT_EQ(m.numSGLSegments(), 0u);
    EXPECT_FALSE(m.moreSGLSegments());
    m.map(src, 100, 2 * kPage, 1, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(host::dma::liveSgls(), 1u);
    EXPECT_EQ(m.getSegmentCapacity(), 3u);   // ceil(8192 / 4096) + 1
    ASSERT_EQ(m.numSGLSegments(), 2u);
    const tSegment a = m.nextSGLSegment();
    const tSegment b = m.nextSGLSegment();
    // List offset 16 plus range start 100 is 116. The first segment runs to the end of the second
    // page, 8192 - 116 = 8076 bytes, and the missing 116 bytes come from the third page.
    EXPECT_EQ(a.busAddress, 0x90000000u + 116);
    EXPECT_EQ(a.size, 2 * kPage - 116);
    EXPECT_EQ(b.busAddress, 0x90003000u);
    EXPECT_EQ(b.size, 116u);
    EXPECT_FALSE(m.moreSGLSegments());
    // Reading past the last segment gives an empty one.
    EXPECT_EQ(m.nextSGLSegment().size, 0u);
    m.resetSGLIterator();
    EXPECT_EQ(m.nextSGLSegment().busAddress, a.busAddress);

    m.prepareForDMA();
    m.completeDMA(0);   // nothing arrived: not passed on
    m.completeDMA(77);
    const host::dma::SglCounts counts = host::dma::sglCounts(m.getKernelList());
    EXPECT_EQ(counts.prepares, 1u);
    EXPECT_EQ(counts.completes, 1u);
    EXPECT_EQ(counts.lastCompleteCount, 77u);

    // A smaller mapping keeps the list.
    void* list = m.getKernelList();
    m.map(src, 0, kPage, 0, status);
    EXPECT_EQ(m.getKernelList(), list);
    m.unmap();
    EXPECT_EQ(m.numSGLSegments(), 0u);
  }
  EXPECT_EQ(host::dma::liveSgls(), 0u);
}

TEST_F(StandardDMAMap, KernelFailuresLeaveTheMapEmpty) {
  struct Case {
    const char* fault;
    uint64_t length;
    int64_t code;
  };
  const Case cases[] = {
      {"kix.tSGL_create", kPage, kStatusOutOfMemory},
      {"kix.tSGL_map", kPage, kStatusOutOfMemory},   // the kernel's -51352, translated
      {nullptr, 4 * kPage, kStatusInvalidArgument},  // past the list: the kernel's -51009
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tPageList& src = source({0xA0000000, 0xA0001000});
    tStandardDMAMap m(&config_);
    // Armed after the map is constructed, so the fault strikes inside map().
    if (c.fault != nullptr) host::armFault(c.fault);
    tStatus status;
    m.map(src, 0, c.length, 0, status);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(m.numSGLSegments(), 0u);
    EXPECT_FALSE(m.moreSGLSegments());
    host::disarmAllFaults();
    // The source list is released per case, because the next pass creates its own.
    dropSources();
  }
}

}  // namespace
