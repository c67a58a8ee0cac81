// The gate closing while threads pass it, and a fatal un-programming that
// arrives while a download's channel runs.
#include <gtest/gtest.h>

#include <atomic>

#include "boardKitFixture.h"
#include "kernel_thread.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorWithShutdown.h"

namespace vqtest {
namespace {

using tGated = vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nIoAccessor::tIoAccessorWithShutdown<
    vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nIoAccessor::nPci::tIoAccessorMapped>;

TEST_F(BoardKitTest, GatedCallsStopOnceTheGateIsClosedAndTheGateDrains) {
  makeBoard();
  board_->setFpgaStrict(false);
  host::MemoryBlock scratch("scratch", 0x100);
  board_->bar0().mount(0x90000, scratch);
  {
    tStatus status;
    vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nIoAccessor::nPci::tIoAccessorMapped window(
        device_->device, 0, 0x90000, 0x100, status);
    ASSERT_EQ(status.getCode(), 0);
    // The gate sits between the callers and the mapped window: a call passes it, is counted as in
    // flight while it runs, and is refused with -63171 once the gate is closed.
    tGated gated(&window, &device_->gate);
    std::atomic<bool> closed{false};
    std::atomic<int> lateWrites{0};
    std::atomic<int> refused{0};
    auto worker = [&](uint32_t offset) {
      for (int i = 0; i < 200; ++i) {
        // Read before the write, so a write that was already on its way when the gate closed does
        // not count as late. One that began after closed was set and still succeeded does.
        const bool wasClosed = closed.load();
        tStatus s;
        gated.write32(offset, static_cast<uint32_t>(i), s);
        if (s.getCode() == -63171) {
          ++refused;
        } else if (wasClosed) {
          ++lateWrites;
        }
        nVQKIX250_sleepTimeout(10);
      }
    };
    {
      KernelThread a([&] { worker(0x10); }, "gate user a");
      KernelThread b([&] { worker(0x20); }, "gate user b");
      // A worker sleeps 200 times 10, so 2000 in all; closing at 500 lands well inside both loops
      // and leaves many attempts to be refused.
      nVQKIX250_sleepTimeout(500);
      device_->gate.close(-63171);
      closed.store(true);
      tStatus drain;
      device_->gate.waitForIdle(drain);
      EXPECT_EQ(drain.getCode(), 0);
      // Taken after the drain while the workers are still trying. If a write slipped through
      // later, the values after the joins would differ.
      const uint64_t at10 = scratch.peek(0x10), at20 = scratch.peek(0x20);
      a.join();
      b.join();
      // Nothing reached the board after the drain.
      EXPECT_EQ(scratch.peek(0x10), at10);
      EXPECT_EQ(scratch.peek(0x20), at20);
    }
    EXPECT_EQ(lateWrites.load(), 0);
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(device_->gate.getInFlight(), 0u);
  }
  board_->bar0().unmount(scratch);
}

TEST_F(BoardKitTest, AFatalUnprogrammingWaitsForTheRunningDownload) {
  makeBoard();
  tStatus status;
  makeDownload(status);
  ASSERT_EQ(status.getCode(), 0);
  std::vector<uint8_t> image(200000);
  // The bytes run 7, 20, 33 and so on modulo 256, so lost or shifted data shows in the comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 7);
  bridge().expectImage(image);
  bridge().setTraceChannelWrites(false);
  tStatus downloadStatus;
  tStatus fatalStatus;
  {
    KernelThread startup([&] { download_->download(image.data(), image.size(), downloadStatus); },
                         "vqy13k");
    // ReadyToProgram comes after 2 ms, the transfer takes 1 ms more: the
    // fatal status arrives with the channel running.
    nVQKIX250_sleepTimeout(2300);
    // Makes sure the timing worked out; without a running channel the test would prove nothing
    // about waiting.
    EXPECT_TRUE(bridge().channelRunning(0));
    download_->unprogramFpga(fatalStatus);
    startup.join();
  }
  // Both calls succeed and the whole image arrived, so the un-programming neither cut the transfer
  // short nor was refused; the FPGA is unprogrammed because it ran afterwards.
  EXPECT_EQ(downloadStatus.getCode(), 0);
  EXPECT_EQ(fatalStatus.getCode(), 0);
  EXPECT_EQ(bridge().received(), image);
  EXPECT_FALSE(bridge().programmed());
  EXPECT_FALSE(bridge().channelRunning(0));
}

}  // namespace
}  // namespace vqtest
