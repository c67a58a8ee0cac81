// Binding the six boards, the start-up thread and removal.
#include "boardDeviceFixture.h"
#include "host/registration.h"

namespace vqtest {
namespace {

using vqzorvikkbd::ZorvikDevice;

class Lifecycle : public BoardDeviceTest {};

TEST_F(Lifecycle, EverySupportedModelBindsStartsAndOpens) {
  // The image sizes each model must download.
  const struct {
    uint16_t model;
    uint64_t imageSize;
  } cases[] = {{0x3A05, 5884348}, {0x3A06, 5884348}, {0x3A07, 5884348},
               {0x3A08, 5884348}, {0x3A09, 9560444}, {0x3A0A, 9716716}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    host::SimulatedBoard& b = makeBoard(c.model);
    b.bridge().setTraceChannelWrites(false);
    ASSERT_EQ(bind(), 0);
    EXPECT_TRUE(b.bridge().programmed());
    EXPECT_EQ(b.bridge().received().size(), c.imageSize);
    EXPECT_EQ(b.bridge().programmingStarts(), 1u);
    ZorvikDevice* device = board();
    EXPECT_EQ(device->getStickyCode(), 0);
    EXPECT_NE(device->getPrimitiveSet(), nullptr);
    EXPECT_EQ(device->getIOState(), ZorvikDevice::kIOStateOpen);
    void* file = openSession();
    EXPECT_EQ(statusRequest(file, VQY13K_IOCTL_unreserveClock), 0);
    close(file);
    remove();
    release();
    boards_.clear();
  }
}

TEST_F(Lifecycle, SubsystemIdsNextToTheRangeAreRefusedWithoutADevice) {
  for (uint16_t model : {0x3A04, 0x3A0B}) {
    makeBoard(model);
    EXPECT_EQ(offer(boards_.back()->function(), kContextWord, false), -51150);
    EXPECT_EQ(device(), nullptr);
    boards_.clear();
  }
}

TEST_F(Lifecycle, TheDriversOwnSetOnABoardWithoutFpgaBlocksFailsTheFpgaSignature) {
  uninstallPrimitiveSetDouble();
  ASSERT_EQ(bind(), 0);
  const int64_t identity = static_cast<int32_t>(0xbffa9145u);
  EXPECT_EQ(board()->getStickyCode(), identity);
  EXPECT_NE(board()->getPrimitiveSet(), nullptr);   // kept as far as it was built
  EXPECT_EQ(board()->getIOState(), ZorvikDevice::kIOStateClosed);
  void* file = nullptr;
  EXPECT_EQ(open(file), vqzorvikkbd::nVQKORA000::toKixStatus(identity));
}

TEST_F(Lifecycle, AFailedConstructionIsInstalledWithItsErrorAndRefusesEveryOpen) {
  primitiveSetDoubleConfig().constructCode = -52018;
  ASSERT_EQ(bind(), 0);
  EXPECT_EQ(board()->getStickyCode(), -52018);
  EXPECT_NE(board()->getPrimitiveSet(), nullptr);
  void* file = nullptr;
  EXPECT_EQ(open(file), vqzorvikkbd::nVQKORA000::toKixStatus(-52018));
}

TEST_F(Lifecycle, PoscNotFinishedFailsTheStartWithHardwareNotReady) {
  host::SimulatedBoard& b = makeBoard(0x3A05);
  b.bridge().faults().poscNever2 = true;
  EXPECT_EQ(offer(b.function(), kContextWord, false),
            vqzorvikkbd::nVQKORA000::toKixStatus(-52018));
  EXPECT_EQ(device(), nullptr);
}

}  // namespace
}  // namespace vqtest
