// The board kit's FIFO manager over a simulated board with a programmed
// FPGA: FIFO register blocks declared per test, buffers as the FIFO's user
// hands them over, and helpers that read the trace.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boardKitFixture.h"
#include "driverDoubles/testPageLists.h"
#include "host/fifoBlock.h"
#include "vqteshddk/board/fifoManager/tFifoManagerGlemmWithShutdown.h"

namespace vqtest {

namespace fifoKit = vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFifoManager;
namespace ploq = vqzorvikkbd::nVQPLOQ100;
using ploq::iFpgaFifo;

class FifoTest : public BoardKitTest {
 protected:
  static constexpr uint32_t kDeviceToHost = 1;
  static constexpr uint32_t kHostToDevice = 2;
  static constexpr uint32_t kElement4 = 3;   // 4-byte elements
  static constexpr uint64_t kFpga = host::SimulatedBoard::kFpgaWindow;

  void SetUp() override {
    BoardKitTest::SetUp();
    makeBoard();
    bridge().setProgrammed(true);
    bridge().setIOPort2Enabled(true);
    tStatus status;
    makeManager(status);
    fifos_ = new (VQ_NEW_ARGS(status))
        fifoKit::tFifoManagerGlemmWithShutdown(manager_, &device_->gate, status);
    ASSERT_EQ(status.getCode(), 0);
    fifos_->setChannelStopAccess(manager_->getBridgeAccessorPastGate());
  }
  void TearDown() override {
    delete fifos_;
    fifos_ = nullptr;
    blocks_.clear();
    buffers_.clear();
    BoardKitTest::TearDown();
  }

  // A FIFO register block at `base` of the FPGA window on `channel`.
  host::FifoBlock& block(uint32_t base, uint32_t channel, bool hostToDevice) {
    blocks_.push_back(std::make_unique<host::FifoBlock>(
        *board_, host::FifoBlock::Declaration{base, channel, hostToDevice}));
    return *blocks_.back();
  }
  BufferPageList& buffer(uint64_t bytes, bool scattered = false, uint64_t segmentLimit = 0) {
    buffers_.push_back(std::make_unique<BufferPageList>(bytes, scattered, segmentLimit));
    return *buffers_.back();
  }
  iFpgaFifo* create(uint32_t channel, uint32_t direction, uint32_t base, tStatus& status,
                    uint32_t element = kElement4) {
    return fifos_->createFifo(channel, 0, direction, base, 0, element, 0, status);
  }
  // The inner FIFO of a handed-out one, and its primitive.
  static ploq::tFifoPrimitiveWrapper* inner(iFpgaFifo* fifo) {
    return static_cast<ploq::tFifoPrimitiveWrapper*>(
        static_cast<fifoKit::tGatedFifo*>(fifo)->getInner());
  }
  static uint32_t state(iFpgaFifo* fifo) { return inner(fifo)->getState(); }
  static std::string channelRegister(uint32_t channel, uint32_t reg) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%x", 0x1000 + channel * 0x100 + reg);
    return text;
  }
  static std::string fpgaRegister(uint32_t base, uint32_t reg) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(kFpga + base + reg));
    return text;
  }
  // The source's bytes [first, first + n) of its stream.
  static std::vector<uint8_t> sourceBytes(uint64_t first, uint64_t n) {
    std::vector<uint8_t> v(n);
    for (uint64_t i = 0; i < n; ++i) v[i] = host::FifoBlock::sourceByte(first + i);
    return v;
  }
  static std::vector<uint8_t> bytesAt(const uint8_t* memory, uint64_t offset, uint64_t n) {
    return std::vector<uint8_t>(memory + offset, memory + offset + n);
  }

  fifoKit::tFifoManagerGlemmWithShutdown* fifos_ = nullptr;
  std::vector<std::unique_ptr<host::FifoBlock>> blocks_;
  std::vector<std::unique_ptr<BufferPageList>> buffers_;
};

}  // namespace vqtest
