// Shared fixture of the DMA tests: a fresh simulated memory, a DMA
// configuration, and books that must balance when the test ends.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "host/dma.h"
#include "host/memory.h"
#include "vqkora/dma/tDMAConfiguration.h"
#include "vqkora/kix/nVQKIX_dma.h"

namespace vqtest {

class DmaTest : public ::testing::Test {
 protected:
  using tDMAConfiguration = vqzorvikkbd::nVQKORA000::tDMAConfiguration;
  using tPageList = vqzorvikkbd::nVQKORA000::tPageList;

  // The counts are taken after the reset, so TearDown compares against the state this test really
  // started from.
  void SetUp() override {
    host::dma::resetSimulation();
    blocks_ = host::liveKernelBlocks();
    lists_ = host::dma::livePageLists();
  }
  // Sources go first, since they would otherwise count as leaked page lists. config_ is destroyed
  // only after this method, so its destructor cannot settle the counts.
  void TearDown() override {
    dropSources();
    EXPECT_EQ(host::liveKernelBlocks(), blocks_) << "kernel blocks leaked";
    EXPECT_EQ(host::dma::livePageLists(), lists_) << "page lists leaked";
    EXPECT_EQ(host::dma::livePageListMappings(), 0u) << "kernel mappings left";
    host::dma::resetSimulation();
  }

  void configure(tDMAConfiguration::tDMAType type, bool withInformation = false) {
    config_.setConfiguration(type, withInformation ? &info_ : nullptr);
  }

  // A buffer that did not come from the DMA configuration (a caller's
  // memory), its pages at the given physical addresses; freed at the end.
  tPageList& source(const std::vector<uint64_t>& physicalPages) {
    // Placement applies to the next pages allocated, so nothing may allocate between this call and
    // the creation below.
    host::dma::placeNextPages(physicalPages);
    void* h = nVQKIX220_tPageList_createFromAllocation(physicalPages.size(), 0);
    EXPECT_NE(h, nullptr);
    // The length is in whole pages: two addresses give a list of 2 * kPageSize bytes at offset 0.
    sources_.push_back(tPageList{physicalPages.size() * host::dma::kPageSize, 0,
                                 reinterpret_cast<uint64_t>(h)});
    return sources_.back();
  }

  void dropSources() {
    for (tPageList& p : sources_) {
      // A zero handle is skipped, so a test that destroys a source itself must clear the handle to
      // avoid a second destroy.
      if (p.handle != 0) nVQKIX220_tPageList_destroy(p.kixHandle());
    }
    sources_.clear();
  }

  // The caller must keep offset plus size within the list, as nothing checks it here. The mapping
  // is undone before returning because TearDown expects none left.
  static void fill(const tPageList& p, uint64_t offset, const std::vector<uint8_t>& bytes) {
    auto* k = static_cast<uint8_t*>(nVQKIX220_tPageList_mapToKernel(p.kixHandle()));
    std::memcpy(k + offset, bytes.data(), bytes.size());
    nVQKIX220_tPageList_unmapFromKernel(p.kixHandle(), k);
  }
  static std::vector<uint8_t> contents(const tPageList& p, uint64_t offset, uint64_t length) {
    auto* k = static_cast<uint8_t*>(nVQKIX220_tPageList_mapToKernel(p.kixHandle()));
    std::vector<uint8_t> out(k + offset, k + offset + length);
    nVQKIX220_tPageList_unmapFromKernel(p.kixHandle(), k);
    return out;
  }
  // i * 7 alone repeats every 256 bytes, so i >> 8 shifts each block: with seed 0, byte 0 is 0,
  // byte 1 is 7 and byte 256 is 1. Data landing a whole block off is therefore noticed.
  static std::vector<uint8_t> pattern(uint64_t length, uint8_t seed) {
    std::vector<uint8_t> v(length);
    for (uint64_t i = 0; i < length; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
  }

  vqzorvikkbd::nVQKORA000::tPCIInformationDMAView info_{reinterpret_cast<void*>(0x5C1), 3};
  tDMAConfiguration config_;
  // A deque keeps the references returned by source() valid while later calls append more lists.
  std::deque<tPageList> sources_;
  uint64_t blocks_ = 0;
  uint64_t lists_ = 0;
};

}  // namespace vqtest
