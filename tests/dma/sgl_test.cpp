/*
 * Builds scatter-gather lists and reads them back through bus addresses, the way the bridge would,
 * to check the bytes it gets. A list is initialized with a link size, filled with address and
 * register-write entries, closed by terminating it or looping it to its start, optionally
 * balanced, and committed before it is fetched. Links start with a 16-byte header; an address
 * entry takes 16 bytes and a register write 8. The remaining tests cover limits, reuse after a
 * reset, refused arguments and failed allocations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dma_fixture.h"
#include "host/bridge.h"
#include "host/faults.h"
#include "vqkora/GLEMM/tGLEMMSGL.h"
#include "vqkora/status/statusCodes.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

// Decoded form of either entry kind. A zero word1 marks an address entry, whose word0 is the size;
// otherwise word0 is the value to write and word1 holds flags and register offset. Equality
// compares busAddress too, so it stays zero for register writes.
struct Entry {
  uint32_t word0, word1;
  uint64_t busAddress;   // address entries only
  bool operator==(const Entry&) const = default;
};

Entry address(uint64_t bus, uint32_t size) { return {size, 0, bus}; }
Entry registerWrite(uint32_t word0, uint32_t word1) { return {word0, word1, 0}; }

// Walks the raw bytes behind the 16-byte header. The second word of each entry decides the step, 8
// bytes for a register write and 16 for an address entry, so one misplaced entry would garble
// those after it. The link has to end on an entry boundary.
std::vector<Entry> entriesOf(const host::FetchedLink& link) {
  std::vector<Entry> out;
  for (size_t at = 16; at < link.bytes.size();) {
    Entry e{};
    std::memcpy(&e.word0, &link.bytes[at], 4);
    std::memcpy(&e.word1, &link.bytes[at + 4], 4);
    if (e.word1 != 0) {
      at += 8;
    } else {
      std::memcpy(&e.busAddress, &link.bytes[at + 8], 8);
      at += 16;
    }
    out.push_back(e);
  }
  return out;
}

std::vector<uint8_t> bytesOf(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(words.size() * 4);
  size_t i = 0;
  for (uint32_t w : words) std::memcpy(&out[4 * i++], &w, 4);
  return out;
}

class BridgeSGL : public vqtest::DmaTest {
 protected:
  void SetUp() override {
    DmaTest::SetUp();
    configure(tDMAConfiguration::kDMAType64Bit);
  }
  // Follows bus addresses and sizes instead of the link records, so it shows the contents of link
  // memory. Commit the list first.
  std::vector<host::FetchedLink> fetch(tGLEMMSGL& sgl) {
    return host::fetchLinkChain(sgl.getFirstLinkAddress(), sgl.getFirstLinkSize(), 64);
  }
  // Stops at the last link instead of at null, so it also ends on a circular chain.
  static size_t linkCount(const tGLEMMSGL& sgl) {
    size_t n = 1;
    for (auto* l = sgl.getFirstLink(); l != sgl.getLastLink(); l = l->next) ++n;
    return n;
  }
};

TEST_F(BridgeSGL, OneTerminatedLinkByteForByte) {
  tGLEMMSGL sgl;
  tStatus status;
  sgl.initialize(&config_, 512, status);
  sgl.addAddressEntry(0x123456789A0ull, 0x1000, status);
  const tGLEMMSGL::tFillResult f = sgl.addFillEntry(0x460, 0xA1B2C3D4, 4, status);
  sgl.addAddressEntry(0x2000, 0x40, status);
  sgl.terminate();
  sgl.commit();
  ASSERT_EQ(status.code, 0);
  // The fill entry sits behind the 16-byte header and one 16-byte address entry. The whole link is
  // 16 + 16 + 8 + 16 = 56 bytes.
  EXPECT_EQ(f.offset, 32u);
  EXPECT_EQ(f.link, sgl.getFirstLink());
  EXPECT_EQ(sgl.getFirstLinkSize(), 56u);

  const auto chain = fetch(sgl);
  ASSERT_EQ(chain.size(), 1u);
  // The bus address is stored low word first: 0x123456789A0 becomes 0x456789A0 and 0x123. The
  // second header word holds the flags, with bit 31 marking the end of the chain.
  EXPECT_EQ(chain[0].bytes, bytesOf({0, 0x80000000u, 0, 0,                       // header
                                     0x1000, 0, 0x456789A0u, 0x123,              // address
                                     0xA1B2C3D4u, 0x90000460u,                   // register write
                                     0x40, 0, 0x2000, 0}));
}

TEST_F(BridgeSGL, EntriesThatFillALinkExactlyAndOneMore) {
  struct Case {
    uint32_t linkSize;
    bool fillFirst;
    size_t linksAfterSecondEntry;
  };
  // Room is counted in bytes: 16 + 16 + 16 = 48 for two address entries, and 16 + 8 + 16 = 40 when
  // a register write comes first. With 39 the second entry would end one byte too late.
  const Case cases[] = {
      {48, false, 1},   // two address entries fill the link exactly
      {40, true, 1},    // 16 bytes left after a register write: it fits
      {39, true, 2},    // 15 bytes left: a new link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linkSize);
    tGLEMMSGL sgl;
    tStatus status;
    sgl.initialize(&config_, c.linkSize, status);
    if (c.fillFirst) {
      sgl.addFillEntry(0x10, 1, 4, status);
    } else {
      sgl.addAddressEntry(0x1000, 8, status);
    }
    tGLEMMSGLChunkyLink* second = sgl.addAddressEntry(0x2000, 16, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(linkCount(sgl), c.linksAfterSecondEntry);
    // The returned link is the one the entry landed in, which differs from the first when a new
    // link was opened.
    EXPECT_EQ(second, sgl.getLastLink());
    // One entry more always opens a link.
    sgl.addAddressEntry(0x3000, 24, status);
    EXPECT_EQ(linkCount(sgl), c.linksAfterSecondEntry + 1);
    sgl.terminate();
    sgl.commit();

    const auto chain = fetch(sgl);
    ASSERT_EQ(chain.size(), c.linksAfterSecondEntry + 1);
    // Each header describes the link after it, address and size both, because the bridge needs the
    // size before it can fetch that link.
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      EXPECT_EQ(chain[i].flags, 0u);
      EXPECT_EQ(chain[i].nextBusAddress, chain[i + 1].busAddress);
      EXPECT_EQ(chain[i].nextSize, chain[i + 1].bytes.size());
    }
    EXPECT_EQ(chain.back().flags, 0x80000000u);
    EXPECT_EQ(chain.back().nextSize, 0u);
    EXPECT_EQ(chain.back().nextBusAddress, 0u);
    ASSERT_FALSE(entriesOf(chain.back()).empty());
    EXPECT_EQ(entriesOf(chain.back()).back(), address(0x3000, 24));
  }
}

TEST_F(BridgeSGL, RegisterWriteEntriesOfEachWidth) {
  struct Case {
    uint32_t width, word0, word1;
  };
  // Narrow values are repeated to fill the word: 0x78 becomes 0x78787878 and 0x5678 becomes
  // 0x56785678. Bits 27 and 28 of word1 carry the width: 0 for one byte, 1 for two, 2 for four,
  // and 3 for width codes 0 and 3, hence 0x80, 0x88, 0x90 and 0x98 in the top byte.
  const Case cases[] = {{0, 0x12345678, 0x98000460}, {1, 0x78787878, 0x80000460},
                        {2, 0x56785678, 0x88000460}, {3, 0x12345678, 0x98000460},
                        {4, 0x12345678, 0x90000460}};
  tGLEMMSGL sgl;
  tStatus status;
  sgl.initialize(&config_, 512, status);
  std::vector<Entry> expected;
  uint32_t offset = 16;
  for (const Case& c : cases) {
    const auto r = sgl.addFillEntry(0x460, 0x12345678, c.width, status);
    EXPECT_EQ(r.offset, offset) << c.width;
    offset += 8;
    expected.push_back(registerWrite(c.word0, c.word1));
  }
  sgl.terminate();
  sgl.commit();
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(entriesOf(fetch(sgl).at(0)), expected);
}

TEST_F(BridgeSGL, RegisterOffsetCannotReachTheEntryFlags) {
  struct Case {
    uint32_t offset, width;
  };
  // Offsets that would turn into other width bits or the entry kind, and a
  // width code the bridge has no encoding for.
  const Case cases[] = {{0x08000460, 4}, {0x10000000, 1}, {0x80000000, 2}, {0xF8000000, 0},
                        {0x460, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.offset << " width " << c.width);
    tGLEMMSGL sgl;
    tStatus status;
    sgl.initialize(&config_, 512, status);
    const auto r = sgl.addFillEntry(c.offset, 0xFF, c.width, status);
    EXPECT_EQ(status.code, kStatusInvalidArgument);
    EXPECT_EQ(r.link, nullptr);
    // A refused entry must leave the link as it was, holding just its header.
    EXPECT_EQ(sgl.getFirstLinkSize(), 16u);
  }
  tGLEMMSGL sgl;
  tStatus status;
  sgl.initialize(&config_, 512, status);
  // The offset has the bits below 27, and 0x07FFFFFC is the last multiple of four there.
  sgl.addFillEntry(0x07FFFFFC, 0, 4, status);   // the highest offset the entry carries
  EXPECT_EQ(status.code, 0);
}

TEST_F(BridgeSGL, BalancingEvensOutTheLastLink) {
  // 31 address entries fill a 512-byte link. Each group of entries starts a
  // link of its own; the target share counts the links left after compaction.
  struct Case {
    std::vector<uint32_t> groups;
    std::vector<size_t> linkBytes;
  };
  // First case: 480 / 16 = 30 entries short, 30 / 3 = 10 to move, so the last link gets 512 - 160
  // = 352 bytes. Second case: 464 / 16 = 29, 29 / 2 = 14, so 512 - 224 = 288, and the first link
  // keeps the other 272. The totals agree: 33 entries and two headers are 560 bytes.
  const Case cases[] = {
      // 63 entries end with one alone: 512 - 16 * (((512 - 32) / 16) / 3).
      {{31, 31, 1}, {352, 352, 352}},
      // The third link empties into the second, leaving two links:
      // 512 - 16 * (((512 - 48) / 16) / 2) for the last.
      {{31, 1, 1}, {272, 288}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.groups.size() << " groups, the second of "
                                    << c.groups[1]);
    tGLEMMSGL sgl;
    tStatus status;
    sgl.initialize(&config_, 512, status);
    std::vector<Entry> expected;
    uint32_t i = 0;
    for (uint32_t group : c.groups) {
      for (uint32_t k = 0; k < group; ++k, ++i) {
        // Forcing a link at the start of each group gives one link per group; for the first group
        // the link is still empty and is simply used. Address and size differ for every entry, so
        // a swap or loss shows up.
        sgl.addAddressEntry(0x100000ull * (i + 1), 64 + i, status, k == 0);
        expected.push_back(address(0x100000ull * (i + 1), 64 + i));
      }
    }
    ASSERT_EQ(status.code, 0);
    ASSERT_EQ(linkCount(sgl), c.groups.size());
    sgl.terminate();
    sgl.balanceLinks();
    sgl.commit();
    const auto chain = fetch(sgl);
    ASSERT_EQ(chain.size(), c.linkBytes.size());
    std::vector<Entry> seen;
    for (size_t l = 0; l < chain.size(); ++l) {
      EXPECT_EQ(chain[l].bytes.size(), c.linkBytes[l]) << l;
      for (const Entry& e : entriesOf(chain[l])) seen.push_back(e);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(chain.back().flags, 0x80000000u);
  }
}

TEST_F(BridgeSGL, BalancingCompactsSparseLinksAndFreesTheEmptyOnes) {
  tGLEMMSGL sgl;
  tStatus status;
  sgl.initialize(&config_, 512, status);
  std::vector<Entry> expected;
  for (uint32_t i = 0; i < 5; ++i) {
    sgl.addAddressEntry(0x1000ull * (i + 1), 8, status, true);
    expected.push_back(address(0x1000ull * (i + 1), 8));
  }
  ASSERT_EQ(linkCount(sgl), 5u);
  const uint64_t blocks = host::liveKernelBlocks();
  // The loop is closed before balancing, so balancing has to point the surviving last link back to
  // the start when it drops the others.
  sgl.linkToStart();
  sgl.balanceLinks();
  EXPECT_EQ(linkCount(sgl), 1u);
  // Four of the five links are emptied, and each gives back one kernel block.
  EXPECT_EQ(host::liveKernelBlocks(), blocks - 4);
  EXPECT_EQ(sgl.getLastLink()->next, sgl.getFirstLink());   // still circular
  sgl.commit();
  const auto chain = fetch(sgl);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(entriesOf(chain[0]), expected);
  // The only link left names itself as its successor.
  EXPECT_EQ(chain[0].nextBusAddress, sgl.getFirstLinkAddress());
}

TEST_F(BridgeSGL, BalancingKeepsEveryEntryWholeAndInOrder) {
  // The fixed seed repeats the same lists on each run. Size 40 leaves 24 bytes, one entry of each
  // kind or three register writes, and 100 leaves 84, which no mix of entries fills completely.
  std::mt19937 random(1234);
  for (uint32_t linkSize : {40u, 64u, 100u, 512u}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(testing::Message() << "link size " << linkSize << " round " << round);
      tGLEMMSGL sgl;
      tStatus status;
      sgl.initialize(&config_, linkSize, status);
      std::vector<Entry> expected;
      const int count = 1 + static_cast<int>(random() % 60);
      for (int i = 0; i < count; ++i) {
        // Roughly one entry in seven forces a new link, which scatters half-empty links for
        // balancing to close up.
        const bool force = random() % 7 == 0;
        if (random() % 2 == 0) {
          // High address words non-zero as well as zero.
          const uint64_t bus = (random() % 2 == 0 ? 0x500000000ull : 0) + 0x1000ull * i;
          sgl.addAddressEntry(bus, 8 + i, status, force);
          expected.push_back(address(bus, 8 + i));
        } else {
          sgl.addFillEntry(0x460, static_cast<uint32_t>(i), 4, status, force);
          expected.push_back(registerWrite(static_cast<uint32_t>(i), 0x90000460));
        }
      }
      ASSERT_EQ(status.code, 0);
      sgl.terminate();
      sgl.balanceLinks();
      sgl.commit();
      std::vector<Entry> seen;
      for (const auto& link : fetch(sgl)) {
        EXPECT_LE(link.bytes.size(), linkSize);
        for (const Entry& e : entriesOf(link)) seen.push_back(e);
      }
      EXPECT_EQ(seen, expected);
    }
  }
}

TEST_F(BridgeSGL, CircularAndMarkedChains) {
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked);
    tGLEMMSGL sgl;
    tStatus status;
    sgl.initialize(&config_, 48, status);
    // A 48-byte link takes two address entries, so the third sits alone in a second link of 32
    // bytes.
    for (uint32_t i = 0; i < 3; ++i) sgl.addAddressEntry(0x1000 * (i + 1), 32, status);
    ASSERT_EQ(linkCount(sgl), 2u);
    if (marked) {
      sgl.linkToStartMarked();
      sgl.balanceLinks();   // a marked two-link loop stays as it is
      EXPECT_EQ(sgl.getFirstLink()->used, 48u);
      EXPECT_EQ(sgl.getLastLink()->used, 32u);
    } else {
      sgl.linkToStart();
    }
    sgl.commit();
    const auto chain = fetch(sgl);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].flags, 0u);
    // Only the marked loop sets bit 30 in its last link. Both loops store the address and size of
    // the first link there.
    EXPECT_EQ(chain[1].flags, marked ? 0x40000000u : 0u);
    EXPECT_EQ(chain[1].nextBusAddress, sgl.getFirstLinkAddress());
    EXPECT_EQ(chain[1].nextSize, 48u);
    // The link records are closed into a ring in both directions.
    EXPECT_EQ(sgl.getFirstLink()->previous, sgl.getLastLink());
  }
}

TEST_F(BridgeSGL, ResetKeepsTheFirstLinkAndItsLinkMemory) {
  tGLEMMSGL sgl;
  tStatus status;
  sgl.initialize(&config_, 512, status);   // eight links per 4 KiB block
  const uint64_t first = sgl.getFirstLinkAddress();
  // 31 entries fill a link, so this makes exactly 20 links. At eight links per block they take
  // three blocks, of which the reset gives back two.
  for (uint32_t i = 0; i < 20 * 31; ++i) sgl.addAddressEntry(0x1000, 8, status);
  ASSERT_EQ(linkCount(sgl), 20u);
  ASSERT_EQ(host::dma::livePageLists(), lists_ + 3);
  sgl.terminate();
  sgl.commit();

  sgl.reset();
  EXPECT_EQ(linkCount(sgl), 1u);
  EXPECT_EQ(sgl.getFirstLinkAddress(), first);
  EXPECT_EQ(sgl.getFirstLinkSize(), 16u);
  EXPECT_EQ(host::dma::livePageLists(), lists_ + 1);

  // Seven more links fit the kept block; the eighth needs another.
  const size_t allocations = host::dma::allocationLog().size();
  sgl.addAddressEntry(0x1000, 8, status);
  tGLEMMSGLChunkyLink* second = sgl.addAddressEntry(0x2000, 8, status, true);
  // Links are cut from the block one after another, so the second starts 512 bytes after the
  // first.
  EXPECT_EQ(second->busAddress, first + 512);
  for (uint32_t i = 0; i < 6; ++i) sgl.addAddressEntry(0x1000, 8, status, true);
  EXPECT_EQ(host::dma::allocationLog().size(), allocations);
  // The ninth link, one more than the kept block can hold.
  sgl.addAddressEntry(0x1000, 8, status, true);
  EXPECT_EQ(host::dma::allocationLog().size(), allocations + 1);
  EXPECT_EQ(status.code, 0);
}

TEST_F(BridgeSGL, ForcingANewLinkOnAnEmptyLinkKeepsIt) {
  tGLEMMSGL sgl;
  tStatus status;
  sgl.initialize(&config_, 512, status);
  EXPECT_EQ(sgl.addAddressEntry(0x1000, 8, status, true), sgl.getFirstLink());
  EXPECT_NE(sgl.addAddressEntry(0x2000, 8, status, true), sgl.getFirstLink());
  EXPECT_EQ(linkCount(sgl), 2u);
}

TEST_F(BridgeSGL, Refusals) {
  {
    tGLEMMSGL sgl;
    tStatus status;
    EXPECT_EQ(sgl.addAddressEntry(0x1000, 8, status), nullptr);
    EXPECT_EQ(status.code, kStatusSGLNotSetUp);
    // A separate status, so that the code checked below can only come from this call.
    tStatus fillStatus;
    EXPECT_EQ(sgl.addFillEntry(0x460, 1, 4, fillStatus).link, nullptr);
    EXPECT_EQ(fillStatus.code, kStatusSGLNotSetUp);
  }
  {
    tGLEMMSGL sgl;
    tStatus status;
    sgl.initialize(&config_, 512, status);
    EXPECT_EQ(sgl.addAddressEntry(0x1000, 0, status), nullptr);
    EXPECT_EQ(status.code, kStatusInvalidArgument);
    EXPECT_EQ(sgl.getFirstLinkSize(), 16u);
  }
  // A link too small for its header and one entry.
  for (uint32_t size : {0u, 16u, 31u}) {
    tGLEMMSGL sgl;
    tStatus status;
    sgl.initialize(&config_, size, status);
    // 31 bytes would hold the header and a register write, but an address entry needs 16 + 16 =
    // 32, and that sets the minimum.
    EXPECT_EQ(status.code, kStatusInvalidArgument) << size;
    EXPECT_EQ(sgl.getFirstLink(), nullptr);
    EXPECT_EQ(sgl.getFirstLinkAddress(), 0u);
    tStatus later;
    EXPECT_EQ(sgl.addAddressEntry(0x1000, 8, later), nullptr);
    EXPECT_EQ(later.code, kStatusSGLNotSetUp);
  }
}

TEST_F(BridgeSGL, AllocationFailuresKeepTheEntriesAddedBefore) {
  struct Case {
    const char* point;
    uint64_t skip;
  };
  // Link memory, its kernel mapping, the link record.
  const Case cases[] = {{"kix.tPageList_create", 0}, {"kix.tPageList_mapToKernel", 0},
                        {host::fault::kMalloc, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    tGLEMMSGL sgl;
    tStatus status;
    // Two links use up the block, so the third needs new link memory, a mapping and a record, and
    // each case fails one of these.
    sgl.initialize(&config_, 2048, status);   // two links per block
    sgl.addAddressEntry(0x1000, 8, status);
    sgl.addAddressEntry(0x2000, 8, status, true);
    ASSERT_EQ(status.code, 0);
    const uint64_t lists = host::dma::livePageLists();
    {
      host::FaultScope fail(c.point, c.skip);
      EXPECT_EQ(sgl.addAddressEntry(0x3000, 8, status, true), nullptr);
    }
    EXPECT_EQ(status.code, kStatusOutOfMemory);
    EXPECT_EQ(host::dma::livePageLists(), lists);   // a half-built block is destroyed
    EXPECT_EQ(linkCount(sgl), 2u);
    // The list is still usable after the failure: it can be closed and fetched with the two
    // entries it had.
    sgl.terminate();
    sgl.commit();
    const auto chain = fetch(sgl);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(entriesOf(chain[1]), std::vector<Entry>{address(0x2000, 8)});
  }
}

TEST_F(BridgeSGL, LinksNeverRunPastContiguousLinkMemory) {
  // Links larger than a page need physically contiguous blocks.
  struct Case {
    bool scattered;
    int64_t code;
  };
  const Case cases[] = {{false, 0}, {true, kStatusOutOfMemory}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scattered);
    host::dma::setPlacement({false, c.scattered});
    tGLEMMSGL sgl;
    tStatus status;
    // 6144 bytes span two pages, so a link can only be handed to the bridge if those pages are
    // adjacent. With scattered pages initialization fails and leaves no first link.
    sgl.initialize(&config_, 6144, status);
    EXPECT_EQ(status.code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(sgl.getFirstLink(), nullptr);
      continue;
    }
    // 383 address entries fill the first link; the next one opens a second
    // link in a block of its own, since the first block holds 8 KiB.
    for (int i = 0; i < 384; ++i) sgl.addAddressEntry(0x1000, 8, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(linkCount(sgl), 2u);
    EXPECT_EQ(host::dma::allocationLog().size(), 2u);
    sgl.terminate();
    sgl.commit();
    const auto chain = fetch(sgl);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].bytes.size(), 6144u);
  }
}

}  // namespace
