// The link chains FIFO buffers become, checked entry by entry as the
// channel model fetches them, with the bytes the channel then moved.
#include <gtest/gtest.h>

#include "fifoFixture.h"
#include "vqploq/tGlemmFifoDMAPrimitive.h"
#include "vqteshddk/function/fifo/tGlemmDMALinkChain.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nFifo::tDmaChannelGlemm;
using vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nFifo::tGlemmDMALinkChain;
using Entry = host::BridgeBlock::AddressEntry;

// Flag bit expected on the last link of a cycle when the buffer is described twice, and on no
// other link.
constexpr uint32_t kLoopMark = 0x40000000u;

// One buffer shape and the links it must become. The entry counts follow from the shape: 4 pages
// are 16384 bytes, which segments of at most 1000 bytes split into 17 entries, and 16 contiguous
// pages clipped at 10000 bytes give 7.
struct ChainCase {
  const char* name;
  uint64_t pages;
  bool scattered;
  uint64_t segmentLimit;        // of the page list; 0: none
  uint64_t maximumTransfer;     // of the link chain; 0: none
  bool doubled;                 // described twice, loop mark
  std::vector<size_t> perLink;  // entries of each link of one cycle
};

// With 4096-byte links a link holds 255 entries. 300 entries compact to
// 255 + 45; the last link then takes an even share: d = ((4096 - 736) /
// 16) / 2 = 105, target 4096 - 16 x 105 = 2416 bytes, 150 entries each.
const ChainCase kChains[] = {
    {"OneLinkBufferDoubledAndMarked", 16, false, 0, 0, true, {1, 1}},
    {"BalancedMultiLinkChain", 300, true, 0, 0, false, {150, 150}},
    {"ScatteredPages", 8, true, 0, 0, true, {8, 8}},
    {"ShortSegments", 4, false, 1000, 0, true, {17, 17}},
    {"ClippedAtTheMaximumTransferSize", 16, false, 0, 10000, true, {7, 7}},
};

class FifoChain : public FifoTest, public ::testing::WithParamInterface<ChainCase> {};

// Runs a device-to-host FIFO over the buffer, then compares three views of it: the bytes that
// arrived, the segments the page list reports and the links the channel fetched.
TEST_P(FifoChain, FetchedAsTheTableSays) {
  const ChainCase& c = GetParam();
  constexpr uint32_t kBase = 0x4000, kChannel = 4;
  const uint64_t bytes = c.pages * 4096;
  host::FifoBlock& fpgaFifo = block(kBase, kChannel, false);
  host::FifoBlock::Source fast;
  fast.bytesPerSecond = 1000000000;
  fpgaFifo.setSource(fast);
  BufferPageList& pages = buffer(bytes, c.scattered, c.segmentLimit);
  tStatus status;
  iFpgaFifo* fifo = create(kChannel, kDeviceToHost, kBase, status);
  ASSERT_NE(fifo, nullptr);
  // The limit goes in before the buffer is set, so that it already holds whenever the chain is
  // built.
  if (c.maximumTransfer != 0) inner(fifo)->getPrimitive()->setMaximumTransferSize(c.maximumTransfer);
  fifo->setBuffer(&pages, status);
  uint64_t position = 0, acquired = 0, available = 0;
  // There is no start call in this test, so the wait itself has to bring the FIFO up and get the
  // channel moving.
  fifo->wait(bytes / 4, 5000, position, acquired, available, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(acquired, bytes / 4);
  // The whole buffer is compared, although only a quarter was acquired. Nothing is granted back,
  // so the source has no credit to go round again and overwrite the first pass.
  EXPECT_TRUE(bytesAt(pages.memory(), 0, bytes) == sourceBytes(fpgaFifo.streamStart(), bytes));

  // The entries a pass describes, from the page list itself.
  const std::vector<TestSegment> segments =
      pages.segments(c.maximumTransfer != 0 ? c.maximumTransfer : ~0ull);
  // A doubled chain lists the same segments twice in a row, so one cycle of links covers the
  // buffer two times.
  std::vector<Entry> expected;
  for (int pass = 0; pass < (c.doubled ? 2 : 1); ++pass) {
    for (const TestSegment& s : segments) {
      expected.push_back({static_cast<uint32_t>(s.length), s.address});
    }
  }
  const auto links = bridge().fetchedLinks(kChannel);
  // The channel keeps walking the ring and may have fetched more links than one cycle holds. Only
  // the first cycle is compared.
  ASSERT_GE(links.size(), c.perLink.size());
  std::vector<Entry> fetched;
  for (size_t i = 0; i < c.perLink.size(); ++i) {
    SCOPED_TRACE("link " + std::to_string(i));
    EXPECT_EQ(links[i].entries.size(), c.perLink[i]);
    // A link is a 16-byte header and 16 bytes for each entry: 150 entries make 2416 bytes.
    EXPECT_EQ(links[i].size, 16 + 16 * links[i].entries.size());
    fetched.insert(fetched.end(), links[i].entries.begin(), links[i].entries.end());
    const bool last = i + 1 == c.perLink.size();
    // The last link points back to the first, which closes the ring.
    EXPECT_EQ(links[i].nextAddress, last ? links[0].address : links[i + 1].address);
    EXPECT_EQ((links[i].flags & kLoopMark) != 0, last && c.doubled);
    EXPECT_EQ(links[i].flags & 0x80000000u, 0u) << "a ring has no end";
  }
  EXPECT_TRUE(fetched == expected) << "entries differ from the page list";
  // The ring counts the buffer once, even where the chain describes it twice.
  EXPECT_EQ(bridge().ringBytes(kChannel), bytes);
  fifo->stop(status);
  EXPECT_EQ(status.getCode(), 0);
  fifos_->destroyFifo(fifo, status);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FifoChain, ::testing::ValuesIn(kChains),
                         [](const auto& param) { return std::string(param.param.name); });

// Drives the link chain and a DMA channel directly, without a FIFO, to show that a buffer with no
// segments still gives the channel something valid to fetch: one link of header size that points
// to itself.
TEST_F(FifoChain, ZeroLengthBufferIsACommittedRingWithoutEntries) {
  tStatus status;
  tGlemmDMALinkChain chain;
  chain.initialize(4096, status);
  FakePageList empty({});
  chain.build(&empty, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_TRUE(chain.isCommitted());
  tStatus s;
  tDmaChannelGlemm channel(manager_->getBridgeAccessor(s), nullptr, 5, 2, 8, status);
  channel.configure(chain.getFirstLinkAddress(status),
                    static_cast<uint32_t>(chain.getFirstLinkSize(status)), status);
  channel.start(status);
  ASSERT_EQ(status.getCode(), 0);
  const uint64_t first = chain.getFirstLinkAddress(status);
  const auto links = bridge().fetchedLinks(5);
  // Three fetches of a chain with a single link can only come from following its next address back
  // to itself.
  ASSERT_GE(links.size(), 3u) << "the channel walks the ring";
  for (const auto& link : links) {
    EXPECT_EQ(link.address, first);
    EXPECT_EQ(link.size, 16u);
    EXPECT_EQ(link.nextSize, 16u);
    EXPECT_EQ(link.nextAddress, first);
    EXPECT_TRUE(link.entries.empty());
    EXPECT_EQ(link.flags & 0x80000000u, 0u);
  }
  EXPECT_EQ(bridge().bytesMoved(5), 0u);
  channel.stop(status);
  EXPECT_EQ(status.getCode(), 0);
}

// The segment is 4 GiB + 4096 bytes long. An entry's length has 32 bits, where that would shrink
// to 4096, so the build must fail instead of describing a short buffer.
TEST_F(FifoChain, SegmentOver4GiBLeavesTheChainUncommitted) {
  constexpr uint32_t kBase = 0x4100, kChannel = 6;
  block(kBase, kChannel, false);
  FakePageList huge({{0x200000000ull, 0x100001000ull}});
  tStatus status;
  iFpgaFifo* fifo = create(kChannel, kDeviceToHost, kBase, status);
  ASSERT_NE(fifo, nullptr);
  fifo->setBuffer(&huge, status);
  // Tracing begins after setBuffer, so the check below covers the accesses of start alone.
  host::startTrace();
  fifo->start(status);
  EXPECT_EQ(status.getCode(), -52005);
  auto* primitive = static_cast<ploq::tGlemmFifoDMAPrimitive<ploq::iHostMemoryBasedFifoPrimitive>*>(
      inner(fifo)->getPrimitive());
  EXPECT_FALSE(primitive->getLinkChain().isCommitted());
  EXPECT_EQ(state(fifo), 2u) << "reserved; the failed commit undid itself";
  EXPECT_TRUE(cpuAccesses(host::takeTrace()).empty()) << "no register touched";
  EXPECT_EQ(bridge().channelStarts(kChannel), 0u);
  // A fresh status, because the old one already holds the error from start and could not show
  // whether stop succeeded.
  tStatus stopped;
  fifo->stop(stopped);
  EXPECT_EQ(stopped.getCode(), 0);
  fifos_->destroyFifo(fifo, stopped);
}

}  // namespace
}  // namespace vqtest
