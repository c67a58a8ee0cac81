// Sequences the I/O-control fuzz target found, each replayed as the
// platform and the child driver drive the board.
#include "boardDeviceFixture.h"
#include "boardRig.h"
#include "host/busServices.h"
#include "host/trace.h"
#include "host/violations.h"
#include "source/FpgaImages.h"
#include "vqk9k/tFpgaParent.h"
#include "vqkora/driver/tChildDevice.h"
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerDma.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQKORA000::tDeviceCore;
using vqzorvikkbd::nVQKORA000::tEventDescriptor;

class FuzzRegression : public BoardDeviceTest {
 protected:
  void SetUp() override {
    BoardDeviceTest::SetUp();
    uninstallPrimitiveSetDouble();
  }
  // The child driver's reload: the name-based download entry found through
  // the FPGA parent, with the board's own image.
  int64_t reloadThroughChild(uint16_t model) {
    host::settleBusServices();
    const auto pdos = host::childPDOs(board()->getPhysicalDeviceObject());
    EXPECT_EQ(pdos.size(), 1u);
    if (pdos.empty()) return -1;
    auto* parent = static_cast<vqzorvikkbd::nVQK9K_1_1::tFpgaParent*>(
        vqzorvikkbd::nVQKORA000::tChildDevice::fromPDO(pdos[0])->getInterfaceForChild());
    const uint8_t legacyDownload[16] = {0xd9, 0xa4, 0x7b, 0x40, 0x3d, 0xd1, 0x60, 0x45,
                                        0x9e, 0xf7, 0x4f, 0xcf, 0xe0, 0x28, 0x61, 0xfb};
    uint64_t address = 0;
    nVQKORAS100::tStatus status;
    parent->control(vqzorvikkbd::nVQK9K_1_1::tFpgaParent::kControlGetInterface, legacyDownload,
                    16, &address, 8, status);
    EXPECT_NE(address, 0u);
    if (address == 0) return status.getCode();
    using Dma = vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFpgaDownloadManager::nGlemm::nPci::nQrt5::
        tFpgaDownloadManagerDma;
    const vqzorvikkbd::tFpgaImage image = vqzorvikkbd::getFpgaImage(model, status);
    reinterpret_cast<vqzorvikkbd::nVQTESHDDK_4_0::nBoard::nFpgaDownloadManager::
                         tFpgaDownloadManagerLegacySupport<Dma>*>(address)
        ->download("fpga/bitfile", image.data, image.size, status);
    return status.getCode();
  }
  bool changeState(uint32_t target) {
    nVQKORAS100::tStatus status;
    const bool ok = board()->changePnPState(tEventDescriptor(), target, 2, false, status);
    EXPECT_EQ(status.getCode(), 0);
    return ok;
  }
};

TEST_F(FuzzRegression, SleepAndWakeAfterAChildReloadReprogramTheClockTreeCleanly) {
  host::SimulatedBoard& b = makeBoard(0x3A08);
  b.bridge().setTraceChannelWrites(false);
  ASSERT_EQ(bind(0x3A08), 0);
  ASSERT_EQ(reloadThroughChild(0x3A08), 0);
  EXPECT_EQ(board()->getStickyCode(), 0);
  // The reload's last transfer (the converter's self test) left its
  // address in the CPLD.
  ASSERT_EQ(b.hardware().blocks.cpld.read(0x208, 4), 0x7Fu);
  host::setTraceFilters({{"spi1"}});
  host::startTrace();
  host::takeTrace();
  ASSERT_TRUE(changeState(tDeviceCore::kPnPStateSleep));
  ASSERT_TRUE(changeState(tDeviceCore::kPnPStateReady));
  host::stopTrace();
  const std::vector<BoardAccess> log = takeBoardLog(b.bar0(), nullptr);
  host::setTraceFilters({});
  // The new primitive set's first clock-chip write is its soft reset, at
  // the chip's register 0.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], W("spi1", 0x000, 0x80));
  EXPECT_EQ(board()->getStickyCode(), 0);
  void* file = openSession();
  EXPECT_EQ(statusRequest(file, VQY13K_IOCTL_unreserveClock), 0);
  close(file);
}

}  // namespace
}  // namespace vqtest
