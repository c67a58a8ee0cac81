// The fatal path: user threads wait without a limit in each direction
// while the board reports a fatal status; shutdown and the gate closing
// end every wait with -50405 and stop every channel.
#include <gtest/gtest.h>

#include "fifoFixture.h"
#include "kernel_thread.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {
namespace {

class FifoFatal : public FifoTest {};

TEST_F(FifoFatal, WaitsEndAbortedChannelsStopAndNothingTouchesHostMemory) {
  host::FifoBlock& source = block(0x7000, 1, false);
  block(0x7100, 2, true);
  host::FifoBlock::Source stalled;
  stalled.stalled = true;
  source.setSource(stalled);
  BufferPageList& inPages = buffer(16384);
  BufferPageList& outPages = buffer(16384);
  tStatus status;
  iFpgaFifo* in = create(1, kDeviceToHost, 0x7000, status);
  iFpgaFifo* out = create(2, kHostToDevice, 0x7100, status);
  ASSERT_EQ(status.getCode(), 0);
  in->setBuffer(&inPages, status);
  out->setBuffer(&outPages, status);
  // The host-to-device FIFO's whole buffer is taken: the next wait has to
  // wait for space that never comes.
  uint64_t position = 0, acquired = 0, available = 0;
  out->wait(4096, 1000, position, acquired, available, status);
  ASSERT_EQ(acquired, 4096u);
  int64_t inCode = 0, outCode = 0;
  KernelThread inUser([&] {
    tStatus s;
    uint64_t p = 0, a = 0, v = 0;
    in->wait(16, 0xFFFFFFFFu, p, a, v, s);
    inCode = s.getCode();
  });
  KernelThread outUser([&] {
    tStatus s;
    uint64_t p = 0, a = 0, v = 0;
    out->wait(16, 0xFFFFFFFFu, p, a, v, s);
    outCode = s.getCode();
  });
  nVQKIX250_sleepTimeout(2000);
  ASSERT_TRUE(bridge().channelRunning(1));
  ASSERT_TRUE(bridge().channelRunning(2));
  // The device's sticky status already holds the fatal code.
  tStatus sticky;
  VQ_SET_CODE(sticky, -63171);
  fifos_->shutdown(sticky);
  device_->gate.close(-63171);
  inUser.join();
  outUser.join();
  EXPECT_EQ(inCode, -50405);
  EXPECT_EQ(outCode, -50405);
  EXPECT_FALSE(bridge().channelRunning(1));
  EXPECT_FALSE(bridge().channelRunning(2));
  host::startTrace();
  nVQKIX250_sleepTimeout(5000);
  delete fifos_;
  fifos_ = nullptr;
  for (const host::TraceEvent& e : host::takeTrace()) {
    EXPECT_NE(e.origin, host::TraceEvent::Origin::kDevice) << "host memory touched";
  }
}

}  // namespace
}  // namespace vqtest
