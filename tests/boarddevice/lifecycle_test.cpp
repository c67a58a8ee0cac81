// Binding the six boards, the start-up thread and removal.
#include "boardDeviceFixture.h"
#include "host/faults.h"
#include "host/pci.h"
#include "host/registration.h"

namespace vqtest {
namespace {

using vqzorvikkbd::ZorvikDevice;

class Lifecycle : public BoardDeviceTest {};

// A model and the size of the image it must download.
struct ModelImage {
  uint16_t model;
  uint64_t imageSize;
};
void PrintTo(const ModelImage& m, std::ostream* os) { *os << std::hex << m.model; }

const ModelImage kModels[] = {{0x3A05, 5884348}, {0x3A06, 5884348}, {0x3A07, 5884348},
                              {0x3A08, 5884348}, {0x3A09, 9560444}, {0x3A0A, 9716716}};

class EveryModel : public BoardDeviceTest, public ::testing::WithParamInterface<ModelImage> {};

TEST_P(EveryModel, BindsStartsDownloadsItsImageAndOpens) {
  host::SimulatedBoard& b = makeBoard(GetParam().model);
  b.bridge().setTraceChannelWrites(false);
  ASSERT_EQ(bind(), 0);
  EXPECT_TRUE(b.bridge().programmed());
  EXPECT_EQ(b.bridge().received().size(), GetParam().imageSize);
  EXPECT_EQ(b.bridge().programmingStarts(), 1u);
  ZorvikDevice* device = board();
  EXPECT_EQ(device->getStickyCode(), 0);
  EXPECT_NE(device->getPrimitiveSet(), nullptr);
  EXPECT_EQ(device->getIOState(), ZorvikDevice::kIOStateOpen);
  void* file = openSession();
  EXPECT_EQ(statusRequest(file, VQY13K_IOCTL_unreserveClock), 0);
  close(file);
}

INSTANTIATE_TEST_SUITE_P(Models, EveryModel, ::testing::ValuesIn(kModels),
                         [](const auto& param) {
                           char name[8];
                           std::snprintf(name, sizeof name, "x%04X", param.param.model);
                           return std::string(name);
                         });

TEST_F(Lifecycle, SubsystemIdsNextToTheRangeAreRefusedWithoutADevice) {
  for (uint16_t model : {0x3A04, 0x3A0B}) {
    makeBoard(model);
    EXPECT_EQ(offer(boards_.back()->function(), kContextWord, false), -51150);
    EXPECT_EQ(device(), nullptr);
    boards_.clear();
  }
}

TEST_F(Lifecycle, TheDriversOwnSetIsBuiltAfterTheDownload) {
  uninstallPrimitiveSetDouble();
  host::SimulatedBoard& b = makeBoard(0x3A05);
  b.bridge().setTraceChannelWrites(false);
  ASSERT_EQ(bind(), 0);
  EXPECT_EQ(board()->getStickyCode(), 0);
  ASSERT_NE(board()->getPrimitiveSet(), nullptr);
  EXPECT_EQ(board()->getIOState(), ZorvikDevice::kIOStateOpen);
  EXPECT_EQ(b.hardware().blocks.main.loads(), 1u);   // the download brought the image up
  EXPECT_TRUE(b.hardware().link.synced());
  EXPECT_TRUE(b.hardware().blocks.main.pxiRunning());
  void* file = openSession();
  EXPECT_EQ(statusRequest(file, VQY13K_IOCTL_unreserveClock), 0);
  close(file);
  remove();
  release();
}

TEST_F(Lifecycle, AnImageWithWrongWordsLeavesTheSetsErrorSticky) {
  uninstallPrimitiveSetDouble();
  host::SimulatedBoard& b = makeBoard(0x3A05);
  b.bridge().setTraceChannelWrites(false);
  b.hardware().nextImage.signature = 0x12345678;
  ASSERT_EQ(bind(), 0);
  const int64_t identity = static_cast<int32_t>(0xbffa9145u);
  EXPECT_EQ(board()->getStickyCode(), identity);
  EXPECT_NE(board()->getPrimitiveSet(), nullptr);   // kept as far as it was built
  EXPECT_EQ(board()->getIOState(), ZorvikDevice::kIOStateClosed);
  void* file = nullptr;
  EXPECT_EQ(open(file), vqzorvikkbd::nVQKORA000::toKixStatus(identity));
  remove();
  release();
}

TEST_F(Lifecycle, AFailedConstructionIsInstalledWithItsErrorAndRefusesEveryOpen) {
  primitiveSetDoubleConfig().constructCode = -52018;
  ASSERT_EQ(bind(), 0);
  EXPECT_EQ(board()->getStickyCode(), -52018);
  EXPECT_NE(board()->getPrimitiveSet(), nullptr);
  void* file = nullptr;
  EXPECT_EQ(open(file), vqzorvikkbd::nVQKORA000::toKixStatus(-52018));
}

TEST_F(Lifecycle, AGrantedMsiIsUsedAndARefusedOneKeepsTheLineInterrupt) {
  ASSERT_EQ(bind(), 0);
  EXPECT_EQ(board()->getPCIInfo().interruptKind, 0u);
  EXPECT_EQ(board()->getPCIInfo().msiFlag, 1u);
  remove();
  release();
  boards_.clear();
  host::armFault(host::fault::kRequestMSI, 0, 1);
  // A line of its own: the harness's spare function sits on the default one.
  makeBoard(0x3A05).function().lineInterrupt = 19;
  ASSERT_EQ(bind(), 0);
  EXPECT_EQ(board()->getPCIInfo().interruptKind, 6u);
  EXPECT_EQ(board()->getPCIInfo().msiFlag, 0u);
}

// Identity and version errors are sticky: the device starts and every open
// fails with the code.
TEST_F(Lifecycle, AVersionErrorReachesEveryOpen) {
  host::BoardPreset preset = host::boardPreset(0x3A05);
  preset.keys = {1, 27, 2, 3, 3, 1, 4, 1, 0xFFFF, 0};   // needs a newer driver
  boards_.push_back(std::make_unique<host::SimulatedBoard>(preset));
  ASSERT_EQ(bind(), 0);
  EXPECT_EQ(board()->getStickyCode(), static_cast<int32_t>(0xbffa902du));
  for (int i = 0; i < 2; ++i) {
    void* file = nullptr;
    EXPECT_EQ(open(file), vqzorvikkbd::nVQKORA000::toKixStatus(static_cast<int32_t>(0xbffa902du)));
  }
}

TEST_F(Lifecycle, ASuspendWaitsForTheFpgaToBeReady) {
  makeBoard(0x3A05).bridge().setTraceChannelWrites(false);
  ASSERT_EQ(offer(boards_.back()->function(), kContextWord, false), 0);
  ASSERT_FALSE(board()->isFpgaReady()) << "the download takes simulated time";
  EXPECT_TRUE(board()->suspendIO(vqzorvikkbd::nVQKORA000::tEventDescriptor(), 2, false));
  EXPECT_TRUE(board()->isFpgaReady());
  EXPECT_TRUE(boards_.back()->bridge().programmed());
  board()->resumeIO(vqzorvikkbd::nVQKORA000::tEventDescriptor());
  EXPECT_EQ(board()->getIOState(), ZorvikDevice::kIOStateOpen);
}

// A stop after a finished start-up takes the FPGA-ready signal back; after
// a failed one it stays signalled.
TEST_F(Lifecycle, AStopResetsTheReadySignalOnlyAfterASuccessfulStartUp) {
  using vqzorvikkbd::nVQKORA000::tDeviceCore;
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed download" : "download");
    makeBoard(0x3A05).bridge().faults().programmingFails = fails;
    ASSERT_EQ(bind(), 0);
    ASSERT_EQ(board()->getStickyCode() < 0, fails);
    nVQKORAS100::tStatus status;
    ASSERT_TRUE(board()->changePnPState(vqzorvikkbd::nVQKORA000::tEventDescriptor(),
                                        tDeviceCore::kPnPStateNotStarted, 2, false, status));
    EXPECT_EQ(board()->isFpgaReady(), fails);
    remove();
    release();
    boards_.clear();
  }
}

// With an error already sticky, waking does not reload: no download, the
// primitive set kept.
TEST_F(Lifecycle, WakeWithAStickyErrorLeavesTheFpgaAndTheSetAlone) {
  using vqzorvikkbd::nVQKORA000::tDeviceCore;
  primitiveSetDoubleConfig().constructCode = -52018;
  host::SimulatedBoard& b = makeBoard(0x3A05);
  ASSERT_EQ(bind(), 0);
  ASSERT_EQ(board()->getStickyCode(), -52018);
  const vqzorvikkbd::iPrimitiveSet* set = board()->getPrimitiveSet();
  ASSERT_NE(set, nullptr);
  const uint64_t starts = b.bridge().programmingStarts();
  nVQKORAS100::tStatus status;
  ASSERT_TRUE(board()->changePnPState(vqzorvikkbd::nVQKORA000::tEventDescriptor(),
                                      tDeviceCore::kPnPStateSleep, 2, false, status));
  clearPrimitiveSetLog();
  ASSERT_TRUE(board()->changePnPState(vqzorvikkbd::nVQKORA000::tEventDescriptor(),
                                      tDeviceCore::kPnPStateReady, 2, false, status));
  EXPECT_EQ(b.bridge().programmingStarts(), starts);
  EXPECT_EQ(board()->getPrimitiveSet(), set);
  EXPECT_TRUE(primitiveSetLog().empty());
  EXPECT_EQ(board()->getStickyCode(), -52018);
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
