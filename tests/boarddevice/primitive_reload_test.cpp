// The driver's own primitive set in a board device on the simulated board:
// built after the download, and rebuilt around a reload through the board
// kit's download manager, as the FPGA, CPLD and SPI chips saw it.
#include "boardDeviceFixture.h"
#include "boardRig.h"
#include "host/trace.h"
#include "source/FpgaImages.h"
#include "source/teshPrimitives/DownloadManager.h"
#include "source/zorvikPrimitives/ZorvikPrimitives.h"

namespace vqtest {
namespace {

using vqzorvikkbd::ZorvikPrimitives;

class PrimitiveReload : public BoardDeviceTest {
 protected:
  // The FPGA-side blocks and the SPI chips only: a download is millions of
  // bridge accesses.
  void traceBoardParts() {
    host::setTraceFilters({{"bar0", 0x80000, 0x83000}, {"spi0"}, {"spi1"}, {"spi2"}});
    host::startTrace();
    host::takeTrace();
  }
  std::vector<BoardAccess> takeLog(host::SimulatedBoard& b) {
    return takeBoardLog(b.bar0(), &b.hardware().port);
  }
  void TearDown() override {
    host::stopTrace();
    host::setTraceFilters({});
    host::takeTrace();
    BoardDeviceTest::TearDown();
  }
  void reload(nVQKORAS100::tStatus& s) {
    const vqzorvikkbd::tFpgaImage image = vqzorvikkbd::getFpgaImage(0x3A05, s);
    board()->getBoardKitObjects()->getDownloadManager()->download(image.data, image.size, s);
  }
};

TEST_F(PrimitiveReload, AReloadThroughTheDeviceRebuildsTheFpgaParts) {
  uninstallPrimitiveSetDouble();
  host::SimulatedBoard& b = makeBoard(0x3A05);
  b.bridge().setTraceChannelWrites(false);
  ASSERT_EQ(bind(), 0);
  ASSERT_EQ(board()->getStickyCode(), 0);
  auto* set = static_cast<ZorvikPrimitives*>(board()->getPrimitiveSet());
  vqzorvikkbd::S25FlashRegisterSet* flash = set->getFlashRegisterSet();
  b.hardware().nextImage.revision = 0x17020200;
  traceBoardParts();
  nVQKORAS100::tStatus s;
  reload(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(board()->getStickyCode(), 0);
  EXPECT_EQ(b.hardware().blocks.main.loads(), 2u);
  const auto log = takeLog(b);
  expectInOrder(log, {{"clock enable off", 'w', "cpld", 0x40, -1},
                      {"PXI stop", 'w', "fpga", 0x58, -1},
                      {"CPLD reconfiguration pulse", 'w', "cpld", 0x500, 0x10},
                      {"aux-interface pulse", 'w', "cpld", 0x10, 0x1},
                      {"CPLD signature", 'r', "cpld", 0x20, 0xF0015AFE},
                      {"new object: signature", 'r', "fpga", 0x00, 0xAFFEC7ED},
                      {"new object: the new revision", 'r', "fpga", 0x04, 0x17020200},
                      {"clock enable on", 'w', "cpld", 0x40, -1},
                      {"link again", 'w', "jesdControl", 0x00, 0x10000},
                      {"PXI start", 'w', "fpga", 0x58, -1},
                      {"self test", 'r', "spi0", 127, 0x0009}});
  EXPECT_TRUE(b.hardware().link.synced());
  // "ZorvikRegMap" by name: the new object's map.
  vqpelotools::RegistrationWrapper<vqpelotools::tPixMap>* registration = nullptr;
  set->getPixDispatcher(s)->getRegistration("ZorvikRegMap_Ver1.0.0f18102410", registration, s,
                                            nullptr);
  ASSERT_EQ(s.getCode(), 0);
  EXPECT_EQ(registration->getMap(), set->getFpga()->getZorvikRegMap());
  // A flash-controller read through the rewritten record.
  EXPECT_EQ(set->getFlashRegisterSet(), flash);
  flash->capability->refresh(s);
  EXPECT_EQ(s.getCode(), 0);
  const auto read = takeLog(b);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], R("flash", 0x0C, flash->capability->shadow));
  host::stopTrace();
  void* file = openSession();
  EXPECT_EQ(statusRequest(file, VQY13K_IOCTL_unreserveClock), 0);
  close(file);
  remove();
  release();
}

TEST_F(PrimitiveReload, WithoutPxiTriggerBlockNoWriteReachesItsRegister) {
  uninstallPrimitiveSetDouble();
  host::SimulatedBoard& b = makeBoard(0x3A05);
  b.bridge().setTraceChannelWrites(false);
  b.hardware().nextImage.pxiTriggerBlock = false;
  ASSERT_EQ(bind(), 0);
  ASSERT_EQ(board()->getStickyCode(), 0);
  nVQKORAS100::tStatus s;
  reload(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(b.hardware().blocks.main.writeCount(0x58), 0u);
  EXPECT_EQ(b.hardware().blocks.cpld.reconfigurePulses(), 1u);
  remove();
  release();
}

TEST_F(PrimitiveReload, AReloadOntoBadWordsFailsEveryRequestAtTheGate) {
  uninstallPrimitiveSetDouble();
  host::SimulatedBoard& b = makeBoard(0x3A05);
  b.bridge().setTraceChannelWrites(false);
  ASSERT_EQ(bind(), 0);
  void* file = openSession();
  b.hardware().nextImage.signature = 0x12345678;
  nVQKORAS100::tStatus s;
  reload(s);
  const int64_t identity = static_cast<int32_t>(0xbffa9145u);
  EXPECT_EQ(s.getCode(), identity);
  EXPECT_EQ(board()->getStickyCode(), identity);
  EXPECT_EQ(statusRequest(file, VQY13K_IOCTL_unreserveClock), static_cast<int32_t>(identity));
  close(file);
  remove();
  release();
}

}  // namespace
}  // namespace vqtest
