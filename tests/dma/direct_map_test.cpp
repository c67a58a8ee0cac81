/*
 * Maps ranges of simulated physical pages and checks which bytes a device reaches directly and
 * which pass through a bounce buffer below 4 GiB. A typical test places pages with source, maps a
 * range, then plays the device by reading or writing through the segments' bus addresses. For
 * bounced pieces, prepareForDMA has to run before the device reads and completeDMA after it has
 * written, because those calls do the copying. The segment iterator's position is kept in the map,
 * so the helpers rewind it before a walk. Further tests cover reuse of the arrays and the bounce
 * buffer, refused ranges and failed allocations.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dma_fixture.h"
#include "host/faults.h"
#include "host/violations.h"
#include "vqkora/dma/tDirectDMAMap.h"
#include "vqkora/status/statusCodes.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kLow = 0x80000000;     // below 4 GiB
constexpr uint64_t kHigh = 0x300000000;   // above 4 GiB

// The map's segments as the device walks them.
std::vector<tSegment> segmentsOf(tDirectDMAMap& m) {
  std::vector<tSegment> out;
  // An earlier walk leaves the iterator at the end, so without the rewind a second call on the
  // same mapping would return nothing.
  m.resetSGLIterator();
  while (m.moreSGLSegments()) out.push_back(m.nextSGLSegment());
  return out;
}

// Joins the bytes in segment order, which is the order of the mapped range, so the result can be
// compared directly with the source data. A refused read fails the test but still adds its piece,
// which keeps later bytes at their right positions.
std::vector<uint8_t> deviceReads(tDirectDMAMap& m, unsigned addressBits) {
  std::vector<uint8_t> out;
  for (const tSegment& s : segmentsOf(m)) {
    std::vector<uint8_t> piece(s.size);
    EXPECT_TRUE(host::dma::deviceRead(s.busAddress, piece.data(), s.size, addressBits));
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

// Spreads data over the segments in order. It must be at least as long as the segments together,
// because the total is compared only after the loop.
void deviceWrites(tDirectDMAMap& m, const std::vector<uint8_t>& data, unsigned addressBits) {
  uint64_t done = 0;
  for (const tSegment& s : segmentsOf(m)) {
    EXPECT_TRUE(host::dma::deviceWrite(s.busAddress, data.data() + done, s.size, addressBits));
    done += s.size;
  }
  EXPECT_EQ(done, data.size());
}

class DirectDMAMap : public vqtest::DmaTest {
 protected:
  // A 32-bit device on a machine whose memory may lie above 4 GiB.
  void SetUp() override {
    DmaTest::SetUp();
    host::dma::setAddressableAbove4G(true);
    configure(tDMAConfiguration::kDMAType32Bit);
  }
};

TEST_F(DirectDMAMap, RoundTripThroughPagesAboveFourGigabytesToA32BitDevice) {
  // Below, above, above (not adjacent), below, above.
  tPageList& src = source({kLow, kHigh, kHigh + 2 * kPage, kLow + 8 * kPage, kHigh + 8 * kPage});
  // Starts 100 bytes into the first page and covers 20180 bytes, so it ends at 20280, 200 bytes
  // short of the end of the fifth page. Both the first and the last piece are therefore partial.
  const uint64_t offset = 100, length = 5 * kPage - 300;
  const std::vector<uint8_t> out = pattern(length, 1);
  fill(src, offset, out);

  tStatus status;
  tDirectDMAMap m(&config_, status);
  m.map(src, offset, length, tDirectDMAMap::kToDevice, status);
  ASSERT_EQ(status.code, 0);
  // The end of a segment is exclusive, so one that ends at exactly 4 GiB is still within reach of
  // 32 address bits.
  for (const tSegment& s : segmentsOf(m)) EXPECT_LE(s.busAddress + s.size, host::dma::k4G);
  m.prepareForDMA();
  EXPECT_EQ(deviceReads(m, 32), out);

  // The device writes back into the same range; bounced pieces reach the
  // source only at completeDMA.
  const std::vector<uint8_t> in = pattern(length, 99);
  m.map(src, offset, length, tDirectDMAMap::kFromDevice, status);
  ASSERT_EQ(status.code, 0);
  m.prepareForDMA();
  deviceWrites(m, in, 32);
  // The low pages already hold the new bytes, since the device wrote them directly. The pages
  // above 4 GiB do not, so the whole range must still differ here.
  EXPECT_NE(contents(src, offset, length), in);
  m.completeDMA(tDirectDMAMap::kAllBytes);
  EXPECT_EQ(contents(src, offset, length), in);
  m.unmap();
}

TEST_F(DirectDMAMap, SegmentsFollowPhysicalContiguity) {
  // Expected segments and bounce regions for one mapping. In the first case, 8192 bytes from
  // offset 10 end 10 bytes into the third page, yet one segment covers them because the three
  // pages are adjacent.
  struct Case {
    tDMAConfiguration::tDMAType type;
    bool addressable;
    std::vector<uint64_t> pages;
    uint64_t offset, length;
    std::vector<tSegment> expected;
    uint64_t regions;
  };
  const Case cases[] = {
      // Contiguous pages form one segment; the range is cut at both ends.
      {tDMAConfiguration::kDMAType32Bit, true, {kLow, kLow + kPage, kLow + 2 * kPage}, 10,
       2 * kPage, {{kLow + 10, 2 * kPage}}, 0},
      {tDMAConfiguration::kDMAType64Bit, true, {kLow, kLow + 2 * kPage}, 0, 2 * kPage,
       {{kLow, kPage}, {kLow + 2 * kPage, kPage}}, 0},
      // A 64-bit device reaches high memory directly.
      {tDMAConfiguration::kDMAType64Bit, true, {kHigh, kHigh + kPage}, 5, 100,
       {{kHigh + 5, 100}}, 0},
      // Without memory above 4 GiB nothing is planned for bouncing.
      {tDMAConfiguration::kDMAType32Bit, false, {kLow + kPage}, 0, kPage,
       {{kLow + kPage, kPage}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first page " << std::hex << c.pages[0]);
    host::dma::setAddressableAbove4G(c.addressable);
    configure(c.type);
    tPageList& src = source(c.pages);
    tStatus status;
    tDirectDMAMap m(&config_, status);
    m.map(src, c.offset, c.length, tDirectDMAMap::kToDevice, status);
    ASSERT_EQ(status.code, 0);
    const auto segments = segmentsOf(m);
    // The sizes must agree before the loop indexes both vectors.
    ASSERT_EQ(segments.size(), c.expected.size());
    for (size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i].busAddress, c.expected[i].busAddress) << i;
      EXPECT_EQ(segments[i].size, c.expected[i].size) << i;
    }
    EXPECT_EQ(m.getBounceRegionCount(), c.regions);
    EXPECT_EQ(m.getBounceBuffer().handle, 0u);
    // Copying has to map pages one at a time to reach their bytes, so an unchanged count shows
    // that neither prepareForDMA nor completeDMA copied anything.
    const uint64_t mappings = host::dma::onePageMappingsMade();
    m.prepareForDMA();
    m.completeDMA(tDirectDMAMap::kAllBytes);
    EXPECT_EQ(host::dma::onePageMappingsMade(), mappings) << "nothing to copy";
    m.unmap();
    // Several cases place pages at the same addresses, so this case's sources are dropped before
    // the next one asks for its own, and only after the map has let go of them.
    dropSources();
  }
}

TEST_F(DirectDMAMap, PieceEndingExactlyAtFourGigabytesIsNotBounced) {
  struct Case {
    uint64_t length;
    uint64_t regions;
  };
  // Two physically adjacent pages either side of 4 GiB form one piece.
  const Case cases[] = {{kPage, 0}, {kPage + 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    tPageList& src = source({host::dma::k4G - kPage, host::dma::k4G});
    tStatus status;
    tDirectDMAMap m(&config_, status);
    m.map(src, 0, c.length, tDirectDMAMap::kToDevice, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(m.getBounceRegionCount(), c.regions);
    const auto segments = segmentsOf(m);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].size, c.length);
    // A direct segment carries the source's own address and a bounced one an address in the bounce
    // buffer, so the two sides must agree in both cases.
    EXPECT_EQ(segments[0].busAddress == host::dma::k4G - kPage, c.regions == 0);
    if (c.regions == 1) {
      EXPECT_EQ(m.getBounceBuffer().size, 2 * kPage);
    }
    m.unmap();
    dropSources();
  }
}

TEST_F(DirectDMAMap, AdjacentBouncedPiecesMergeIntoOneRegion) {
  // A low piece, then the last 96 bytes of one high page and the first 100
  // of another that is not adjacent to it.
  tPageList& src = source({kLow, kHigh, kHigh + 4 * kPage});
  // The range starts at 4046 and takes 50 bytes of the low page, all 4096 of the first high page
  // and 100 of the second, 4246 bytes in all.
  const uint64_t offset = kPage - 50, length = 50 + kPage + 100;
  tStatus status;
  tDirectDMAMap m(&config_, status);
  m.map(src, offset, length, tDirectDMAMap::kToDevice, status);
  ASSERT_EQ(status.code, 0);
  ASSERT_EQ(m.getBounceRegionCount(), 1u);
  // Region offsets count from the start of the mapped range, not of the page list, hence 50 rather
  // than 4096. bounceOffset counts from the start of the bounce buffer.
  EXPECT_EQ(m.getBounceRegions()[0].offset, 50u);
  EXPECT_EQ(m.getBounceRegions()[0].length, kPage + 100);
  EXPECT_EQ(m.getBounceRegions()[0].bounceOffset, 0u);
  const auto segments = segmentsOf(m);
  // The two high pieces are apart in physical memory but lie back to back in the bounce buffer, so
  // the device sees one segment for them after the direct one.
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].busAddress, kLow + kPage - 50);
  EXPECT_EQ(segments[0].size, 50u);
  EXPECT_EQ(segments[1].size, kPage + 100);
  EXPECT_LT(segments[1].busAddress + segments[1].size, host::dma::k4G);

  const std::vector<uint8_t> data = pattern(length, 7);
  fill(src, offset, data);
  m.prepareForDMA();
  EXPECT_EQ(deviceReads(m, 32), data);
}

TEST_F(DirectDMAMap, BounceSpaceIsTheSumOfWholePagesPerPiece) {
  // 96 + 100 bytes fit one page, but each piece takes a page of its own.
  tPageList& src = source({kHigh, kHigh + 4 * kPage});
  tStatus status;
  tDirectDMAMap m(&config_, status);
  // Offset 4000 leaves 96 bytes in the first page, and the other 100 come from the second.
  m.map(src, kPage - 96, 196, tDirectDMAMap::kToDevice, status);
  ASSERT_EQ(status.code, 0);
  ASSERT_EQ(m.getBounceRegionCount(), 1u);
  EXPECT_EQ(m.getBounceRegions()[0].length, 196u);
  // The single 196-byte region is packed without a gap, so the two pages are the space reserved
  // for it, not the space it fills.
  EXPECT_EQ(m.getBounceBuffer().size, 2 * kPage);
}

TEST_F(DirectDMAMap, BounceCopiesStayInsideEachMappedPage) {
  // The region starts mid-page in the source and spans three pages, so its
  // pieces and the bounce buffer's pages are out of step.
  host::dma::setPlacement({false, true});   // bounce pages scattered too
  tPageList& src = source({kHigh, kHigh + 2 * kPage, kHigh + 4 * kPage});
  // No copy may cross a page end on either side. The source's first page has 3096 bytes left while
  // the bounce page has 4096, so the 11288 bytes fall into runs of 3096, 1000, 3096, 1000 and
  // 3096.
  const uint64_t offset = 1000, length = 3 * kPage - 1000;
  const std::vector<uint8_t> data = pattern(length, 3);
  fill(src, offset, data);
  tStatus status;
  tDirectDMAMap m(&config_, status);
  m.map(src, offset, length, tDirectDMAMap::kToDevice, status);
  ASSERT_EQ(status.code, 0);
  m.prepareForDMA();   // the stand-in reports any write past a mapped page
  EXPECT_EQ(deviceReads(m, 32), data);

  const std::vector<uint8_t> back = pattern(length, 200);
  // There is no prepareForDMA for this direction because it would have nothing to copy; the data
  // moves only in completeDMA.
  m.map(src, offset, length, tDirectDMAMap::kFromDevice, status);
  deviceWrites(m, back, 32);
  m.completeDMA(tDirectDMAMap::kAllBytes);
  EXPECT_EQ(contents(src, offset, length), back);
}

TEST_F(DirectDMAMap, CompleteOfAPartialCountCopiesOnlyWhatArrived) {
  // Regions: page 1 and page 3 (high), split by low page 2.
  tPageList& src = source({kLow, kHigh, kLow + 2 * kPage, kHigh + 2 * kPage});
  tStatus status;
  tDirectDMAMap m(&config_, status);
  m.map(src, 0, 4 * kPage, tDirectDMAMap::kFromDevice, status);
  ASSERT_EQ(status.code, 0);
  ASSERT_EQ(m.getBounceRegionCount(), 2u);
  // The second region starts three pages into the range but only one page into the bounce buffer,
  // since the low page between the regions takes no bounce space.
  EXPECT_EQ(m.getBounceRegions()[1].offset, 3 * kPage);
  EXPECT_EQ(m.getBounceRegions()[1].bounceOffset, kPage);

  const std::vector<uint8_t> data = pattern(4 * kPage, 42);
  deviceWrites(m, data, 32);
  // 12588 bytes cover the first region completely and reach 300 bytes into the second, which
  // starts at 12288.
  const uint64_t count = 3 * kPage + 300;
  m.completeDMA(count);
  const std::vector<uint8_t> now = contents(src, 0, 4 * kPage);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + count, now.begin()));
  // The device wrote all four pages, but the tail of the last one went to the bounce buffer. The
  // source keeps its initial zeros there because completeDMA stops at count.
  EXPECT_TRUE(std::all_of(now.begin() + count, now.end(), [](uint8_t b) { return b == 0; }));

  // A count inside the first region leaves the second alone.
  tPageList& other = source({kLow + 16 * kPage, kHigh + 16 * kPage, kLow + 18 * kPage,
                             kHigh + 18 * kPage});
  m.map(other, 0, 4 * kPage, tDirectDMAMap::kFromDevice, status);
  deviceWrites(m, data, 32);
  m.completeDMA(kPage + 10);
  // The copy starts at the second page, so index 0 is the start of the first region. Ten bytes of
  // it arrive and the rest stays zero. The low page at index kPage is skipped by the checks
  // because the device writes it directly whatever the count is.
  const std::vector<uint8_t> partial = contents(other, kPage, 3 * kPage);
  EXPECT_TRUE(std::equal(data.begin() + kPage, data.begin() + kPage + 10, partial.begin()));
  EXPECT_TRUE(std::all_of(partial.begin() + 10, partial.begin() + kPage,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(partial.begin() + 2 * kPage, partial.end(),
                          [](uint8_t b) { return b == 0; }));
}

TEST_F(DirectDMAMap, DirectionDecidesWhichCopyRuns) {
  tPageList& src = source({kHigh});
  fill(src, 0, pattern(kPage, 5));
  tStatus status;
  tDirectDMAMap m(&config_, status);
  m.map(src, 0, kPage, tDirectDMAMap::kFromDevice, status);
  // The count is taken again after each map call, so that only the copy calls are measured.
  uint64_t before = host::dma::onePageMappingsMade();
  m.prepareForDMA();
  EXPECT_EQ(host::dma::onePageMappingsMade(), before);
  m.map(src, 0, kPage, tDirectDMAMap::kToDevice, status);
  before = host::dma::onePageMappingsMade();
  m.completeDMA(tDirectDMAMap::kAllBytes);
  EXPECT_EQ(host::dma::onePageMappingsMade(), before);
  m.prepareForDMA();
  // One page is copied, which takes two mappings: one for the source page and one for the bounce
  // page.
  EXPECT_EQ(host::dma::onePageMappingsMade(), before + 2);
}

TEST_F(DirectDMAMap, AllocatesOnlyWhenAMappingGrows) {
  // Both sources are created before the counters are read, because a source adds its own entry to
  // the allocation log.
  tPageList& big = source({kHigh, kHigh + kPage, kHigh + 2 * kPage});
  tPageList& small = source({kHigh + 8 * kPage});
  tStatus status;
  tDirectDMAMap m(&config_, status);
  m.map(big, 0, 3 * kPage, tDirectDMAMap::kToDevice, status);
  ASSERT_EQ(status.code, 0);
  const uint64_t bounce = m.getBounceBuffer().handle;
  EXPECT_EQ(m.getBounceBuffer().size, 3 * kPage);
  const uint64_t allocations = host::allocationStats().totalAllocations;
  const size_t pageLists = host::dma::allocationLog().size();

  // Smaller and equal mappings reuse the arrays and the bounce buffer.
  m.unmap();
  m.map(small, 0, kPage, tDirectDMAMap::kToDevice, status);
  m.map(big, kPage, 2 * kPage, tDirectDMAMap::kToDevice, status);
  m.map(big, 0, 3 * kPage, tDirectDMAMap::kToDevice, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(m.getBounceBuffer().handle, bounce);
  EXPECT_EQ(host::allocationStats().totalAllocations, allocations);
  EXPECT_EQ(host::dma::allocationLog().size(), pageLists);

  // A larger page list grows the arrays and replaces the bounce buffer.
  tPageList& larger = source({kHigh + 32 * kPage, kHigh + 34 * kPage, kHigh + 36 * kPage,
                              kHigh + 38 * kPage});
  const uint64_t capacity = m.getSegmentCapacity();
  m.map(larger, 0, 4 * kPage, tDirectDMAMap::kToDevice, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_GT(m.getSegmentCapacity(), capacity);
  EXPECT_EQ(m.getBounceBuffer().size, 4 * kPage);
  // One entry is the new source and the other the replacement bounce buffer.
  EXPECT_EQ(host::dma::allocationLog().size(), pageLists + 2);   // the larger source too
}

TEST_F(DirectDMAMap, IteratorStopsAfterTheLastSegment) {
  tPageList& src = source({kLow, kLow + 2 * kPage});
  tStatus status;
  tDirectDMAMap m(&config_, status);
  m.map(src, 0, 2 * kPage, tDirectDMAMap::kToDevice, status);
  EXPECT_EQ(m.numSGLSegments(), 2u);
  m.nextSGLSegment();
  m.nextSGLSegment();
  EXPECT_FALSE(m.moreSGLSegments());
  // Reading past the end gives an empty segment as often as it is asked for, and the iterator
  // stays usable after a rewind.
  for (int i = 0; i < 2; ++i) {
    const tSegment none = m.nextSGLSegment();
    EXPECT_EQ(none.busAddress, 0u);
    EXPECT_EQ(none.size, 0u);
  }
  m.resetSGLIterator();
  EXPECT_EQ(m.nextSGLSegment().busAddress, kLow);
  m.unmap();
  EXPECT_EQ(m.numSGLSegments(), 0u);
  EXPECT_FALSE(m.moreSGLSegments());
}

TEST_F(DirectDMAMap, RangeBeyondThePageListIsRefused) {
  // The segment walk would find nothing past the list's end and run past
  // the segment capacity it reserved.
  struct Case {
    uint64_t offset, length;
  };
  // The last two cases overflow 64 bits: 4096 + (2^64 - 1) wraps to 4095 and (2^64 - 1) + 2 wraps
  // to 1. Both sums would pass a plain comparison with the list's 8192 bytes.
  const Case cases[] = {{0, 2 * kPage + 1}, {2 * kPage, 1}, {kPage, ~0ull}, {~0ull, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.length);
    tPageList& src = source({kHigh + 64 * kPage, kHigh + 66 * kPage});
    tStatus status;
    tDirectDMAMap m(&config_, status);
    m.map(src, c.offset, c.length, tDirectDMAMap::kToDevice, status);
    EXPECT_EQ(status.code, kStatusInvalidArgument);
    EXPECT_EQ(m.numSGLSegments(), 0u);
    EXPECT_EQ(m.getBounceRegionCount(), 0u);
    dropSources();
  }
}

TEST_F(DirectDMAMap, FailedMapLeavesTheMapEmptyAndKeepsItsArrays) {
  tPageList& src = source({kHigh, kHigh + 2 * kPage});
  tStatus status;
  tDirectDMAMap m(&config_, status);
  {
    // The source already exists, so the fault hits the bounce buffer. By then the segment arrays
    // have been reserved, which is why a capacity of 3 remains below.
    host::FaultScope fail("kix.tPageList_create");
    m.map(src, 0, 2 * kPage, tDirectDMAMap::kToDevice, status);
  }
  EXPECT_EQ(status.code, kStatusOutOfMemory);
  EXPECT_EQ(m.numSGLSegments(), 0u);
  EXPECT_EQ(m.getBounceRegionCount(), 0u);
  EXPECT_EQ(m.getSegmentCapacity(), 3u);

  // A new status keeps the first failure's code from being taken for the result of this call.
  tStatus again;
  m.map(src, 0, 2 * kPage, tDirectDMAMap::kToDevice, again);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(m.numSGLSegments(), 1u);   // one region in a contiguous bounce buffer

  // The segment arrays themselves cannot be had.
  tStatus noMemory;
  tDirectDMAMap fresh(&config_, noMemory);
  {
    // The fault covers only map, not the constructor, so a capacity of 0 shows that the arrays are
    // first allocated by mapping.
    host::FaultScope fail(host::fault::kMalloc);
    fresh.map(src, 0, kPage, tDirectDMAMap::kToDevice, noMemory);
  }
  EXPECT_EQ(noMemory.code, kStatusOutOfMemory);
  EXPECT_EQ(fresh.getSegmentCapacity(), 0u);
}

TEST_F(DirectDMAMap, DeviceAccessOfFreedMemoryIsCaught) {
  tStatus status;
  tPageList p{};
  config_.allocateDMABuffer(p, kPage, 0, status, 8);
  uint64_t contiguous = 0;
  // The bus address has to be looked up while the buffer is alive; it is then used again after the
  // free as a stale address.
  const uint64_t bus = nVQKIX220_tPageList_getPhysicalAddress(p.kixHandle(), 0, &contiguous);
  uint8_t byte = 0;
  EXPECT_TRUE(host::dma::deviceRead(bus, &byte, 1));
  config_.freeDMABuffer(p);
  EXPECT_FALSE(host::dma::deviceRead(bus, &byte, 1));
  EXPECT_FALSE(host::dma::deviceWrite(kHigh + 1000 * kPage, &byte, 1));
  // One violation comes from the read after the free, the other from the write to an address where
  // this test placed nothing. The read before the free adds none.
  EXPECT_EQ(host::takeViolations().size(), 2u);
}

}  // namespace
