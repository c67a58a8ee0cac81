/*
 * Allocates and frees DMA buffers through the configuration and checks what reaches the kernel
 * layer, using the simulation's allocation log. The device type decides the flags passed down and
 * whether pages may lie above 4 GiB. Refused requests must leave the log empty, and an error
 * already held in the status stops the call before it allocates.
 */
#include <gtest/gtest.h>

#include "dma_fixture.h"
#include "host/faults.h"
#include "vqkora/status/statusCodes.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

class DMABuffers : public vqtest::DmaTest {};

TEST_F(DMABuffers, EachTypeAllocatesWhereTheDeviceReaches) {
  struct Case {
    tDMAConfiguration::tDMAType type;
    bool placeAbove;
    uint32_t flags, kernelFlags;
    bool below4G;
  };
  // A 32-bit device adds flag 2 to the caller's flags, so 0 becomes 2 and 5 becomes 7, and its
  // pages stay low even when placement prefers high memory. A 64-bit device passes flags through
  // unchanged and takes whatever placement gives.
  const Case cases[] = {
      {tDMAConfiguration::kDMAType32Bit, true, 0, 2, true},
      {tDMAConfiguration::kDMAType32Bit, false, 5, 7, true},
      {tDMAConfiguration::kDMAType64Bit, true, 4, 4, false},
      {tDMAConfiguration::kDMAType64Bit, false, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " flags " << c.flags);
    // The reset empties the log, so the single entry expected below belongs to this case.
    host::dma::resetSimulation();
    host::dma::setPlacement({c.placeAbove, false});
    configure(c.type);
    tPageList p{1, 2, 3};
    tStatus status;
    // 12283 bytes are rounded up to three whole pages, so the recorded size is 12288.
    config_.allocateDMABuffer(p, 3 * 4096 - 5, c.flags, status, 8);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(p.size, 3u * 4096);
    EXPECT_EQ(p.offset, 0u);
    const auto log = host::dma::allocationLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(reinterpret_cast<uint64_t>(log[0].handle), p.handle);
    EXPECT_EQ(log[0].pages, 3u);
    EXPECT_EQ(log[0].flags, c.kernelFlags);
    EXPECT_EQ(log[0].node, kNoNumaNode);
    for (uint64_t page : log[0].physical) EXPECT_EQ(page < host::dma::k4G, c.below4G);
    config_.freeDMABuffer(p);
    EXPECT_EQ(p.size, 0u);
    EXPECT_EQ(p.handle, 0u);
  }
}

TEST_F(DMABuffers, TheDevicesNumaNodeGoesToTheKernelLayer) {
  configure(tDMAConfiguration::kDMAType64Bit, true);
  tPageList p{};
  tStatus status;
  // Even a one-byte request may ask for an alignment of 4096; the refusal cases show 8192 being
  // turned down.
  config_.allocateDMABuffer(p, 1, 0, status, 4096);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(host::dma::allocationLog().at(0).node, 3u);
  config_.freeDMABuffer(p);
}

TEST_F(DMABuffers, RefusalsLeaveNothingAllocated) {
  struct Case {
    tDMAConfiguration::tDMAType type;
    uint64_t alignment;
    const char* fault;
    int64_t code;
    bool pageListUntouched;
  };
  // Without a DMA type the call returns before touching the page list, so its old values survive.
  // The other refusals clear it, so a caller finds no stale handle to free.
  const Case cases[] = {
      {tDMAConfiguration::kDMATypeNone, 8, nullptr, kStatusNotSupported, true},
      {tDMAConfiguration::kDMAType64Bit, 3, nullptr, kStatusInvalidArgument, false},
      {tDMAConfiguration::kDMAType64Bit, 8192, nullptr, kStatusInvalidArgument, false},
      // An alignment of 0 is refused rather than divided by.
      {tDMAConfiguration::kDMAType64Bit, 0, nullptr, kStatusInvalidArgument, false},
      {tDMAConfiguration::kDMAType32Bit, 512, "kix.tPageList_create", kStatusOutOfMemory, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " alignment " << c.alignment);
    configure(c.type);
    if (c.fault != nullptr) host::armFault(c.fault);
    // Nonzero starting values make a cleared page list distinguishable from an untouched one.
    tPageList p{11, 22, 33};
    tStatus status;
    config_.allocateDMABuffer(p, 4096, 0, status, c.alignment);
    EXPECT_EQ(status.code, c.code);
    if (c.pageListUntouched) {
      EXPECT_EQ(p.size, 11u);
      EXPECT_EQ(p.handle, 33u);
    } else {
      EXPECT_EQ(p.size, 0u);
      EXPECT_EQ(p.handle, 0u);
    }
    host::disarmAllFaults();
  }
  EXPECT_TRUE(host::dma::allocationLog().empty());
}

TEST_F(DMABuffers, AnEarlierErrorStopsTheAllocation) {
  configure(tDMAConfiguration::kDMAType64Bit);
  tPageList p{};
  tStatus status;
  // The earlier code must come back unchanged, so that the first failure is the one reported.
  status.code = kStatusTimedOut;
  config_.allocateDMABuffer(p, 4096, 0, status, 8);
  EXPECT_EQ(status.code, kStatusTimedOut);
  EXPECT_EQ(p.handle, 0u);
  EXPECT_TRUE(host::dma::allocationLog().empty());
}

}  // namespace
