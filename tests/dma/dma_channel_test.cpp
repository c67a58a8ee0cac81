/*
 * Drives a DMA channel against a block of plain memory standing in for its registers, and compares
 * the traced writes, in order, with the expected ones. The fixture sets the layout registers
 * before tracing starts, since the channel works out its window from them.
 */
#include <gtest/gtest.h>

#include <utility>

#include "host/iomem.h"
#include "host/trace.h"
#include "vqkora/GLEMM/tGLEMMDMAChannel.h"

using namespace vqzorvikkbd::nVQKORA000;

namespace {

using Access = std::pair<uint64_t, uint64_t>;

// Taking the trace also empties it, so each call returns only the writes made since the last one.
std::vector<Access> writesSeen() {
  std::vector<Access> out;
  for (const host::TraceEvent& e : host::takeTrace()) {
    if (e.kind == host::TraceEvent::Kind::kWrite) out.push_back({e.address, e.value});
  }
  return out;
}

class DMAChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    bar0_.store32(0x0C, 0x000C0000);   // 4 KiB channel windows
    bar0_.store32(0x1C, 0x8000);       // starting at 0x8000
    host::takeTrace();
    host::startTrace();
  }
  void TearDown() override {
    host::stopTrace();
    host::takeTrace();
  }
  host::RegisterWindow bar0_{"bar0", 0x10000};
  tGLEMMRegisterWindow record_{reinterpret_cast<uint64_t>(bar0_.memory()), 0x10000};
};

TEST_F(DMAChannel, WindowFromTheLayoutRegistersAndResetOnConstruction) {
  tGLEMMDMAChannel channel(record_, 2);
  // Channel 2 lies two 0x1000 windows above 0x8000, at 0xA000.
  EXPECT_EQ(channel.getBase(), record_.address + 0xA000);
  EXPECT_EQ(channel.getSize(), 0x1000u);
  EXPECT_EQ(writesSeen(), (std::vector<Access>{{0xA054, 1}, {0xA058, 2}, {0xA054, 2}}));

  nVQKORAS100::tStatus failed;
  // A status that already holds an error makes the constructor skip its reset writes.
  failed.code = -52000;
  tGLEMMDMAChannel skipped(record_, 1, failed);
  EXPECT_TRUE(writesSeen().empty());
}

TEST_F(DMAChannel, StartModeConfigureAndStop) {
  tGLEMMDMAChannel channel(record_.address + 0x9000, 0x1000, 1);
  // Discards the writes made by the constructor.
  host::takeTrace();
  channel.start({0x1234567000ull, 0x200}, true);
  EXPECT_EQ(bar0_.load64(0x9048), 0x1234567000ull);
  EXPECT_TRUE(channel.isRunning());
  channel.start({0x1000, 0x40}, false);
  // The second argument of start changes the last write: 5 when true, 1 when false. The link
  // address is not in this list, so it is checked with load64 above.
  EXPECT_EQ(writesSeen(),
            (std::vector<Access>{{0x9050, 0x200}, {0x9058, 5}, {0x9050, 0x40}, {0x9058, 1}}));

  bar0_.store32(0x9054, 0xFFFFFFFF);
  channel.setMode(0x01003000);
  channel.setMode(0x01003000);   // unchanged: no access
  // Two identical calls give one write. Starting from all ones, it clears bits 15 and 25 to 27 and
  // leaves the rest set.
  EXPECT_EQ(writesSeen(), (std::vector<Access>{{0x9054, 0xF1FF7FFF}}));

  bar0_.store32(0x9054, 0x00FF0800);
  channel.configure(0x00C40000, 0xA, 0xBBBB0000ull, 0xC, 0xDDDD0000ull);
  EXPECT_EQ(writesSeen(), (std::vector<Access>{{0x9030, 0xA}, {0x9034, 0xC}, {0x9054, 0x00C40000}}));
  EXPECT_EQ(bar0_.load64(0x9020), 0xBBBB0000ull);
  EXPECT_EQ(bar0_.load64(0x9028), 0xDDDD0000ull);

  channel.write64(0x55AA);
  EXPECT_EQ(bar0_.load64(0x9090), 0x55AAu);
  bar0_.store64(0x90A0, 0x77);
  EXPECT_EQ(channel.read0xA0(), 0x77u);
  channel.deactivate();
  EXPECT_EQ(writesSeen(), (std::vector<Access>{{0x9058, 0x2000000}, {0x9058, 2}}));

  channel.handleInterruptStatus(0x1);
  // The channel still counts as running after deactivate; it is the 0x8000 status bit that ends
  // it, while 0x1 does not.
  EXPECT_TRUE(channel.isRunning());
  channel.handleInterruptStatus(0x8000);
  EXPECT_FALSE(channel.isRunning());
}

}  // namespace
