// A download through the FPGA child begun while device I/O is paused, and
// a resume during it: requests come in only once the image is in, and the
// board sees no access to the FPGA window while it is being received.
#include <atomic>

#include "boardDeviceFixture.h"
#include "fuzzProgram.h"
#include "host/time.h"
#include "host/violations.h"
#include "kernel_thread.h"
#include "routingClient.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQKORA000::tDeviceCore;
using vqzorvikkbd::nVQKORA000::tEventDescriptor;

constexpr uint16_t kModel = 0x3A05;

class PausedReload : public RoutingClient<BoardDeviceTest> {
 protected:
  void SetUp() override {
    RoutingClient::SetUp();
    uninstallPrimitiveSetDouble();
    makeBoard(kModel).bridge().setTraceChannelWrites(false);
    ASSERT_EQ(bind(kModel), 0);
  }
  bool changeState(uint32_t target) {
    nVQKORAS100::tStatus status;
    const bool ok = board()->changePnPState(tEventDescriptor(), target, 2, false, status);
    EXPECT_EQ(status.getCode(), 0);
    return ok;
  }
  // Until the download has taken the old image down (settled, the
  // bridge's state is the test's to read).
  void untilTheOldImageIsDown() {
    for (int i = 0; i < 100000; ++i) {
      host::settle();
      if (!boards_.back()->bridge().programmed()) return;
      nVQKIX250_sleepTimeout(100);
    }
  }
};

TEST_F(PausedReload, AResumeDuringTheDownloadAdmitsARequestOnlyOnceTheImageIsIn) {
  host::SimulatedBoard& b = *boards_.back();
  void* file = openSession();
  sessionOf(file)->fpgaDownloadList.append(board()->fpgaDownloadItem().node);
  ASSERT_TRUE(changeState(tDeviceCore::kPnPStateIOSuspended));
  std::atomic<int64_t> reloaded{1};
  KernelThread reload([&] { reloaded = vqfuzz::reloadThroughChild(board(), kModel); });
  untilTheOldImageIsDown();
  ASSERT_FALSE(b.bridge().programmed()) << "the download is under way";
  ASSERT_TRUE(changeState(tDeviceCore::kPnPStateReady));
  // The reset writes the converters behind the FPGA.
  std::atomic<int32_t> reset{1};
  KernelThread request([&] { reset = statusRequest(file, VQY13K_IOCTL_reset); });
  host::settle();
  EXPECT_EQ(reset.load(), 1) << "a request ran while the image was being received";
  reload.join();
  request.join();
  EXPECT_EQ(reloaded.load(), 0);
  EXPECT_EQ(reset.load(), 0);
  EXPECT_TRUE(b.bridge().programmed());
  for (const std::string& v : host::takeViolations()) ADD_FAILURE() << v;
  close(file);
}

// The download rebuilds the FPGA's objects, the routing resources among
// them: a resume meanwhile must not hand out those of before.
TEST_F(PausedReload, AResumeDuringTheDownloadHandsOutNoRoutingResourcesOfBefore) {
  void* file = openSession();
  ASSERT_EQ(calculate(file, 7, 42, 230).status, 0);
  ASSERT_TRUE(changeState(tDeviceCore::kPnPStateIOSuspended));
  std::atomic<int64_t> reloaded{1};
  KernelThread reload([&] { reloaded = vqfuzz::reloadThroughChild(board(), kModel); });
  untilTheOldImageIsDown();
  ASSERT_FALSE(boards_.back()->bridge().programmed()) << "the download is under way";
  ASSERT_TRUE(changeState(tDeviceCore::kPnPStateReady));
  reload.join();
  ASSERT_EQ(reloaded.load(), 0);
  // The suspension demoted the first session for good; a new one takes
  // what the device now has.
  void* later = openSession();
  EXPECT_EQ(calculate(later, 8, 42, 230).status, 0);
  EXPECT_EQ(topographyName(later, 64).first, 0);
  for (const std::string& v : host::takeViolations()) ADD_FAILURE() << v;
  close(later);
  close(file);
}

}  // namespace
}  // namespace vqtest
