// The bridge DMA channel over its window and the channel reservation.
#include <gtest/gtest.h>

#include "boardKitFixture.h"
#include "vqkora/kix/nVQKIX_dma.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/status/statusCodes.h"
#include "vqteshddk/function/fifo/tDmaChannelGlemm.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFifoManager::tChannelReservation;
using vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nFifo::tDmaChannelGlemm;

// Drives a DMA channel object against the simulated bridge and compares its status codes and exact
// register traffic with what is expected. SetUp builds the board, the manager and an eight-slot
// reservation; channel() joins the last two into a channel object. Channel n has its registers at
// 0x1000 + n * 0x100, so offset 0x54 of channel 1 appears in a trace as 0x1154. Direction 1 is
// device to host and 2 is host to device. A channel gets the reservation as a raw pointer, so it
// has to be destroyed first, as the test bodies' locals are.
class DmaChannel : public BoardKitTest {
 protected:
  void SetUp() override {
    BoardKitTest::SetUp();
    makeBoard();
    tStatus status;
    makeManager(status);
    reservation_ = std::make_unique<tChannelReservation>(8, status);
    ASSERT_EQ(status.getCode(), 0);
  }
  // The reservation goes before the base teardown, which takes down the board and balances the
  // books.
  void TearDown() override {
    reservation_.reset();
    BoardKitTest::TearDown();
  }
  std::unique_ptr<tDmaChannelGlemm> channel(uint32_t n, uint32_t direction, tStatus& status,
                                            uint32_t element = 8) {
    // The accessor lookup has its own status, so the caller's status shows only what the
    // constructor put there.
    tStatus s;
    return std::make_unique<tDmaChannelGlemm>(manager_->getBridgeAccessor(s), reservation_.get(),
                                              n, direction, element, status);
  }
  std::unique_ptr<tChannelReservation> reservation_;
};

// With eight slots the valid numbers are 0 to 7: 8 and 9 give the range code -63152, while a
// second reserve of 3 gives -63082.
TEST_F(DmaChannel, ReservationCodes) {
  tStatus status;
  reservation_->reserve(3, status);
  EXPECT_EQ(status.getCode(), 0);
  reservation_->reserve(3, status);
  EXPECT_EQ(status.getCode(), -63082);
  tStatus beyond;
  reservation_->reserve(8, beyond);
  EXPECT_EQ(beyond.getCode(), -63152);
  // Release runs after an earlier error and keeps that error.
  reservation_->release(3, status);
  EXPECT_EQ(status.getCode(), -63082);
  // A clean status shows that channel 3 is free by now, so the release above took effect although
  // its status already held an error.
  tStatus again;
  reservation_->release(3, again);
  EXPECT_EQ(again.getCode(), -52010);
  tStatus far;
  reservation_->release(9, far);
  EXPECT_EQ(far.getCode(), -63152);
  EXPECT_EQ(reservation_->getCount(), 8u);
}

// Element codes 0 and 9 are refused with -52005, while the default 8 passes and the link size then
// reads as 4096.
TEST_F(DmaChannel, ConstructionReadsTheLayoutAndChecksTheElementCode) {
  for (uint32_t element : {0u, 9u}) {
    tStatus status;
    channel(0, 2, status, element);
    EXPECT_EQ(status.getCode(), -52005);
  }
  tStatus status;
  auto ch = channel(2, 2, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(ch->getLinkSize(status), 4096u);
  EXPECT_EQ(ch->getChannelNumber(status), 2u);
  // With a null accessor there is no bridge to ask, and the link size comes back as 1.
  tStatus none;
  tDmaChannelGlemm noBridge(nullptr, reservation_.get(), 0, 2, 8, none);
  EXPECT_EQ(noBridge.getLinkSize(none), 1u);
}

TEST_F(DmaChannel, ConfigureKeepsOtherControlBitsAndCountsAndStatusRead) {
  tStatus status;
  auto ch = channel(1, 2, status);
  tStatus raw;
  // All ones are set beforehand so that each bit configure clears shows up: 0xffffffff becomes
  // 0xfffffcfe, which means bits 0, 8 and 9 are cleared and the rest kept.
  manager_->getBridgeAccessor(raw)->write32(0x1154, 0xFFFFFFFF, raw);
  host::startTrace();
  ch->configure(0x1234000, 64, status);
  EXPECT_EQ(cpuAccesses(host::takeTrace()),
            (std::vector<std::string>{"r 0x1154", "w 0x1154=0xfffffcfe"}));
  // Taking the trace also empties it while recording goes on, so the next list starts with this
  // call. The count is read high, low, high; equal high words end it after three reads.
  ch->resetTransferCount(status);
  EXPECT_EQ(ch->getTransferCount(status), 0u);
  EXPECT_FALSE(ch->hasError(status));
  EXPECT_FALSE(ch->readStatusBit26(status));
  EXPECT_EQ(cpuAccesses(host::takeTrace()),
            (std::vector<std::string>{"w 0x1158=0x4", "r 0x11ac", "r 0x11a8", "r 0x11ac",
                                      "r 0x1160", "r 0x1160"}));
  ch->unconfigure(status);
  EXPECT_EQ(status.getCode(), 0);
}

// The count moves on between the reads of its halves: a carry into the
// high word after it was read is seen by reading it again.
TEST_F(DmaChannel, TheTransferCountReadsAgainWhenTheHighWordChanged) {
  tStatus status;
  auto ch = channel(1, 1, status);
  bridge().setBytesMoved(1, 0xFFFFFFF0ull);
  bool carried = false;
  // The count moves during the first read of the low word, and carried limits this to one time.
  // The high word was 0 before and is 1 after.
  bridge().setChannelReadHook([&](uint32_t n, uint64_t reg) {
    if (n == 1 && reg == 0xA8 && !carried) {
      bridge().setBytesMoved(1, 0x100000010ull);
      carried = true;
    }
  });
  host::startTrace();
  EXPECT_EQ(ch->getTransferCount(status), 0x100000010ull);
  EXPECT_EQ(status.getCode(), 0);
  // High 0 and then high 1 do not match, so low and high are read once more. The second pair
  // agrees and gives 0x100000010.
  EXPECT_EQ(cpuAccesses(host::takeTrace()),
            (std::vector<std::string>{"r 0x11ac", "r 0x11a8", "r 0x11ac", "r 0x11a8",
                                      "r 0x11ac"}));
  // The hook refers to the local carried, so it must be removed before this body ends.
  bridge().setChannelReadHook(nullptr);
}

// A stop whose own register accesses fail reports their code, not a
// channel that did not stop.
TEST_F(DmaChannel, AStopThroughAClosedGateReportsTheGatesCode) {
  tStatus status;
  auto deviceToHost = channel(2, 1, status);
  auto hostToDevice = channel(3, 2, status);
  ASSERT_EQ(status.getCode(), 0);
  device_->gate.close(-63170);
  // Both directions are tried because stop takes a different route for each: device to host waits
  // before it commands a stop.
  for (tDmaChannelGlemm* ch : {deviceToHost.get(), hostToDevice.get()}) {
    SCOPED_TRACE(ch->getChannelNumber(status));
    tStatus stopped;
    ch->stop(stopped);
    EXPECT_EQ(stopped.getCode(), -63170);
  }
}

TEST_F(DmaChannel, AStartThatNeverShowsStartedStopsTheChannelAndFails) {
  bridge().faults().channelNeverStarts = true;
  tStatus status;
  auto ch = channel(0, 2, status);
  ch->configure(0x1000, 16, status);
  host::startTrace();
  ch->start(status);
  EXPECT_EQ(status.getCode(), -63150);
  // Start writes the size and command 1, then looks at the status in 0x1060. When the channel
  // never shows as started, start itself sends command 2 and reads 0x1058 back.
  const auto accesses = folded(cpuAccesses(host::takeTrace()));
  EXPECT_EQ(accesses, (std::vector<std::string>{"w 0x1050=0x10", "w 0x1058=0x1", "r 0x1000",
                                                "r 0x1060", "w 0x1058=0x2", "r 0x1058"}));
  EXPECT_FALSE(bridge().channelRunning(0));
}

TEST_F(DmaChannel, StoppingADeviceToHostChannelCommandsOnlyWhenItDoesNotStop) {
  tStatus status;
  auto ch = channel(4, 1, status);
  host::startTrace();
  ch->stop(status);   // stopped already: no command
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(countOf(cpuAccesses(host::takeTrace()), "w 0x1458=0x2"), 0u);
}

TEST_F(DmaChannel, ADeviceToHostChannelThatDoesNotStopGetsTheCommandAndFails) {
  // A chain of one empty link: the channel has walked it but not stopped.
  void* list = nVQKIX220_tPageList_createFromAllocation(1, 0);
  ASSERT_NE(list, nullptr);
  auto* k = static_cast<uint32_t*>(nVQKIX220_tPageList_mapToKernel(list));
  k[1] = 0x80000000u;
  uint64_t contiguous = 0;
  const uint64_t bus = nVQKIX220_tPageList_getPhysicalAddress(list, 0, &contiguous);
  tStatus status;
  auto ch = channel(3, 1, status);
  // Sixteen bytes cover the link's header alone, so there is no entry to carry out.
  ch->configure(bus, 16, status);
  ch->start(status);
  ASSERT_EQ(status.getCode(), 0);
  nVQKIX250_sleepTimeout(100);
  host::startTrace();
  // Stop has to wait at least one second, 1000000000 ns, for the channel to end by itself before
  // it sends command 2 and reports -63150.
  const uint64_t start = host::nowNs();
  ch->stop(status);
  EXPECT_EQ(status.getCode(), -63150);
  EXPECT_GE(host::nowNs() - start, 1000000000ull);
  const auto accesses = cpuAccesses(host::takeTrace());
  EXPECT_EQ(countOf(accesses, "w 0x1358=0x2"), 1u);
  ASSERT_FALSE(accesses.empty());
  EXPECT_EQ(accesses.back(), "r 0x1358");
  // The list must live until the stop was commanded, since the channel fetches it by bus address.
  nVQKIX220_tPageList_unmapFromKernel(list, k);
  nVQKIX220_tPageList_destroy(list);
}

}  // namespace
}  // namespace vqtest
