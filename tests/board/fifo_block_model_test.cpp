// What the FIFO register block and the buffer-moving channel report when a
// driver does it wrong: a control write of several bits, a start without
// a clear, an over-grant, a running channel on freed memory.
#include <gtest/gtest.h>

#include "fifoFixture.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {
namespace {

class FifoBlockModel : public FifoTest {
 protected:
  void write32(uint64_t offset, uint32_t value) {
    nVQKIX100_memoryWrite32(board_->bar0().memory() + offset, value);
  }
  std::string violation() {
    auto v = host::takeViolations();
    return v.size() == 1 ? v[0] : (v.empty() ? "" : "several: " + v[0]);
  }
};

TEST_F(FifoBlockModel, ReportsSeveralBitsAStartWithoutClearAndAnOverGrant) {
  host::FifoBlock& fpgaFifo = block(0x7000, 1, false);
  write32(kFpga + 0x7000, 0x6);
  EXPECT_NE(violation().find("more than one bit"), std::string::npos);
  write32(kFpga + 0x7000, 0x2);
  EXPECT_NE(violation().find("start without a clear"), std::string::npos);
  write32(kFpga + 0x7000, 0x4);
  nVQKIX250_sleepTimeout(10);
  EXPECT_FALSE(fpgaFifo.running());
  // A FIFO armed on a 16 KiB buffer holds 16 KiB of credit: one more byte
  // is beyond the buffer.
  BufferPageList& pages = buffer(16384);
  tStatus status;
  iFpgaFifo* fifo = create(1, kDeviceToHost, 0x7000, status);
  fifo->setBuffer(&pages, status);
  fifo->start(status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(violation(), "");
  write32(kFpga + 0x7008, 1);
  EXPECT_NE(violation().find("over-grant"), std::string::npos);
  fifo->stop(status);
}

TEST_F(FifoBlockModel, ChannelOnFreedBufferIsReported) {
  block(0x7000, 1, false);
  BufferPageList& pages = buffer(16384);
  tStatus status;
  iFpgaFifo* fifo = create(1, kDeviceToHost, 0x7000, status);
  fifo->setBuffer(&pages, status);
  fifo->start(status);
  ASSERT_EQ(status.getCode(), 0);
  pages.release();
  nVQKIX250_sleepTimeout(200);
  EXPECT_FALSE(host::takeViolations().empty()) << "the channel wrote freed memory";
  fifo->stop(status);
}

}  // namespace
}  // namespace vqtest
