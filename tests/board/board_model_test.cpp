// What the simulated board reports when a driver does it wrong: data
// before ReadyToProgram, bytes past the size, a channel started without
// configuration or on freed memory, an undecodable entry, a channel left
// running, the FPGA window read while it cannot answer.
#include <gtest/gtest.h>

#include <cstring>

#include "host/board.h"
#include "host/dma.h"
#include "host/time.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_dma.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {
namespace {

class BoardModel : public ::testing::Test {
 protected:
  void write32(uint64_t offset, uint32_t value) {
    nVQKIX100_memoryWrite32(board_.bar0().memory() + offset, value);
  }
  uint32_t read32(uint64_t offset) {
    return nVQKIX100_memoryRead32(board_.bar0().memory() + offset);
  }
  void waitUs(uint32_t us) { nVQKIX250_sleepTimeout(us); }
  // The one violation reported since the last call, or "".
  std::string violation() {
    auto v = host::takeViolations();
    return v.size() == 1 ? v[0] : (v.empty() ? "" : "several: " + v[0]);
  }
  // A channel-0 start on a link at bus address `link`.
  void startChannel(uint64_t link, uint32_t size) {
    board_.bar0().store64(0x1000 + 0x48, link);
    write32(0x1000 + 0x50, size);
    write32(0x1000 + 0x58, 1);
  }

  host::SimulatedTime time_;
  host::SimulatedBoard board_;
};

TEST_F(BoardModel, ProgrammerReportsDataBeforeReadyAndBytesPastTheSize) {
  write32(0x460, 1);
  EXPECT_NE(violation().find("before ReadyToProgram"), std::string::npos);
  write32(0x458, 4);
  write32(0x440, 1);
  waitUs(3000);
  EXPECT_NE(read32(0x448) & 4, 0u);
  write32(0x460, 0x12345678);
  write32(0x460, 0x12345678);
  EXPECT_NE(violation().find("past the image size"), std::string::npos);
  waitUs(2000);
  EXPECT_NE(read32(0x448) & 0x20, 0u);   // any 4 bytes do without an expected image
}

TEST_F(BoardModel, ChannelsReportStartsWithoutConfigurationAndBadMemory) {
  startChannel(0x1000, 64);
  EXPECT_NE(violation().find("without configuration"), std::string::npos);

  write32(0x1000 + 0x54, 2);
  startChannel(0x7000000000ull, 64);   // never mapped
  waitUs(100);
  EXPECT_NE(violation().find("freed or never mapped"), std::string::npos);
  EXPECT_NE(read32(0x1000 + 0x60) & (1u << 27), 0u);

  // A link whose only entry is neither a register write nor known.
  void* list = nVQKIX220_tPageList_createFromAllocation(1, 0);
  ASSERT_NE(list, nullptr);
  auto* k = static_cast<uint8_t*>(nVQKIX220_tPageList_mapToKernel(list));
  const uint32_t link[6] = {0, 0x80000000u, 0, 0, 0x1234, 0x60000460u};
  std::memcpy(k, link, sizeof link);
  uint64_t contiguous = 0;
  const uint64_t bus = nVQKIX220_tPageList_getPhysicalAddress(list, 0, &contiguous);
  write32(0x1100 + 0x54, 2);
  board_.bar0().store64(0x1100 + 0x48, bus);
  write32(0x1100 + 0x50, 24);
  write32(0x1100 + 0x58, 1);
  waitUs(100);
  EXPECT_NE(violation().find("undecodable entry"), std::string::npos);
  nVQKIX220_tPageList_unmapFromKernel(list, k);
  nVQKIX220_tPageList_destroy(list);
  // Channels 0 and 1 are left started: the board reports them at its end.
  board_.bridge().checkQuiet();
  const auto left = host::takeViolations();
  EXPECT_EQ(left.size(), 2u);
  write32(0x1000 + 0x58, 2);
  write32(0x1100 + 0x58, 2);
  waitUs(100);
}

TEST_F(BoardModel, TheStrictFpgaWindowAnswersOnlyAProgrammedFpgaWithIOPort2On) {
  // Where no FPGA block lies: the window itself answers 0.
  EXPECT_EQ(read32(0x90000), 0xFFFFFFFFu);
  EXPECT_NE(violation().find("fpga window"), std::string::npos);
  board_.bridge().setProgrammed(true);
  EXPECT_EQ(read32(0x90000), 0xFFFFFFFFu);
  EXPECT_NE(violation(), "");
  board_.bridge().setIOPort2Enabled(true);
  EXPECT_EQ(read32(0x90000), 0u);
  EXPECT_EQ(violation(), "");
  board_.setFpgaStrict(false);
  board_.bridge().setProgrammed(false);
  EXPECT_EQ(read32(0x90004), 0u);
  EXPECT_EQ(violation(), "");
}

TEST_F(BoardModel, UndeclaredBridgeOffsetsAreReported) {
  EXPECT_EQ(read32(0x300), 0xFFFFFFFFu);
  EXPECT_NE(violation().find("no register"), std::string::npos);
  write32(0x304, 1);
  EXPECT_NE(violation().find("no register"), std::string::npos);
  EXPECT_EQ(read32(0x20000), 0xFFFFFFFFu);   // beyond the bridge: nothing mounted
  EXPECT_NE(violation(), "");
}

}  // namespace
}  // namespace vqtest
