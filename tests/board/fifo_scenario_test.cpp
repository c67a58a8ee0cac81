// A device-to-host FIFO as its user drives it: 64 KiB, 4-byte elements,
// one region waited for, read and granted back, then stopped; every step
// checked on the trace.
#include <gtest/gtest.h>

#include "fifoFixture.h"
#include "vqkora/kix/nVQKIX_memory.h"

namespace vqtest {
namespace {

class FifoScenario : public FifoTest {};

TEST_F(FifoScenario, DeviceToHostWaitReadGrantStop) {
  constexpr uint32_t kBase = 0x3000, kChannel = 1;
  host::FifoBlock& fpgaFifo = block(kBase, kChannel, false);
  BufferPageList& pages = buffer(65536);
  tStatus status;
  iFpgaFifo* fifo = create(kChannel, kDeviceToHost, kBase, status);
  ASSERT_NE(fifo, nullptr);
  fifo->setBuffer(&pages, status);
  host::startTrace();
  fifo->start(status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(state(fifo), 4u);
  const auto arm = folded(cpuAccesses(host::takeTrace()));
  // Commit configures the channel; Arm: FIFO block stop (already stopped:
  // one status read), clear, count reset, channel start, FIFO start, the
  // whole buffer granted.
  const std::vector<std::string> armHead = {
      "r " + channelRegister(kChannel, 0x54),
      "w " + channelRegister(kChannel, 0x54) + "=0x2",
      "r " + fpgaRegister(kBase, 4),
      "w " + fpgaRegister(kBase, 0) + "=0x10",
      "w " + channelRegister(kChannel, 0x58) + "=0x4",
  };
  ASSERT_GE(arm.size(), armHead.size());
  EXPECT_EQ(std::vector<std::string>(arm.begin(), arm.begin() + 5), armHead);
  const std::vector<std::string> armTail = {
      "w " + fpgaRegister(kBase, 0) + "=0x2",
      "w " + fpgaRegister(kBase, 8) + "=0x10000",
  };
  EXPECT_EQ(std::vector<std::string>(arm.end() - 2, arm.end()), armTail);
  EXPECT_EQ(countOf(arm, "w " + channelRegister(kChannel, 0x58) + "=0x1"), 1u);

  uint64_t position = 99, acquired = 0, available = 0;
  host::startTrace();
  fifo->wait(256, 1000, position, acquired, available, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(acquired, 256u);
  EXPECT_GE(fpgaFifo.sourceTaken() - fpgaFifo.streamStart(), 1024u);
  EXPECT_EQ(bytesAt(pages.memory(), 0, 1024), sourceBytes(fpgaFifo.streamStart(), 1024));
  const auto waited = cpuAccesses(host::takeTrace());
  // Only the channel's status and its byte count are read.
  for (const std::string& a : waited) {
    EXPECT_TRUE(a == "r " + channelRegister(kChannel, 0x60) ||
                a == "r " + channelRegister(kChannel, 0xA8) ||
                a == "r " + channelRegister(kChannel, 0xAC))
        << a;
  }

  host::startTrace();
  fifo->grant(256, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(cpuAccesses(host::takeTrace()),
            std::vector<std::string>{"w " + fpgaRegister(kBase, 8) + "=0x400"});

  host::startTrace();
  fifo->stop(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(state(fifo), 1u);
  // Disarm: FIFO stop and reset, then the channel's stopped wait without a
  // stop command (it stops with its FIFO); Uncommit and Unreserve touch no
  // register.
  const std::vector<std::string> stopped = {
      "r " + fpgaRegister(kBase, 4),
      "w " + fpgaRegister(kBase, 0) + "=0x4",
      "r " + fpgaRegister(kBase, 4),
      "w " + fpgaRegister(kBase, 0) + "=0x1",
      "r " + fpgaRegister(kBase, 4),
      "r " + channelRegister(kChannel, 0x58),
  };
  EXPECT_EQ(folded(cpuAccesses(host::takeTrace())), stopped);
  EXPECT_FALSE(bridge().channelRunning(kChannel));
  fifos_->destroyFifo(fifo, status);
  EXPECT_EQ(status.getCode(), 0);
}

}  // namespace
}  // namespace vqtest

namespace vqtest {
namespace {

// The queries a FIFO's user asks before it sizes its buffer, and the
// elements left before the end of the buffer once started.
TEST_F(FifoScenario, QueriesOfAHandedOutFifo) {
  constexpr uint32_t kBase = 0x3000, kChannel = 1;
  block(kBase, kChannel, false);
  BufferPageList& pages = buffer(65536);
  tStatus status;
  iFpgaFifo* fifo = create(kChannel, kDeviceToHost, kBase, status);
  ASSERT_NE(fifo, nullptr);
  EXPECT_EQ(fifo->getStride(), 4u);   // the element size
  EXPECT_TRUE(fifo->isLittleEndian());
  EXPECT_FALSE(fifo->requireContiguous());
  EXPECT_FALSE(fifo->require32BitAddressable());
  EXPECT_EQ(fifo->getMinAlignment(), static_cast<uint32_t>(nVQKIX100_getPageSize()));
  fifo->setBuffer(&pages, status);
  fifo->start(status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(fifo->elementsBeforeEndOfBuffer(status), 65536u / 4);
  EXPECT_EQ(status.getCode(), 0);
  fifo->stop(status);
  EXPECT_EQ(status.getCode(), 0);
}

}  // namespace
}  // namespace vqtest
