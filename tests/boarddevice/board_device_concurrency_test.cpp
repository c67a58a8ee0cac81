// Requests of several sessions against a closing session and a resetting
// one; requests parked on paused device I/O against a second suspend, a
// close and removal from sleep; closes against sleep and wake.
#include <atomic>
#include <set>

#include "boardDeviceFixture.h"
#include "host/time.h"
#include "kernel_thread.h"

namespace vqtest {
namespace {

using vqzorvikkbd::ZorvikDevice;
using vqzorvikkbd::nVQKORA000::tDeviceCore;
using vqzorvikkbd::nVQKORA000::tEventDescriptor;

constexpr int32_t kInvalidated = static_cast<int32_t>(0xbffa9179u);

class BoardDeviceConcurrency : public BoundBoardTest {};

TEST_F(BoardDeviceConcurrency, SessionsRequestWhileOneClosesAndTheBoardResets) {
  void* resetter = openSession();
  sessionOf(resetter)->fpgaDownloadList.append(board()->fpgaDownloadItem().node);
  std::vector<void*> users = {openSession(), openSession(), openSession()};
  void* closing = openSession();
  const uint8_t clock[8] = {4, 4, 4, 4, 4, 4, 4, 4};
  std::atomic<int> unexpected{0};
  std::vector<std::unique_ptr<KernelThread>> threads;
  for (void* file : users) {
    threads.push_back(std::make_unique<KernelThread>([&, file] {
      for (int i = 0; i < 20; ++i) {
        const int32_t deployed = deployCommon(file, clock, 1, 1);
        const int32_t released = statusRequest(file, VQY13K_IOCTL_unreserveCommonResources);
        static const std::set<int32_t> allowed = {0, -52005, kInvalidated};
        if (allowed.count(deployed) == 0 || allowed.count(released) == 0) ++unexpected;
      }
    }));
  }
  threads.push_back(std::make_unique<KernelThread>([&] {
    const int32_t deployed = deployCommon(closing, clock, 1, 1);
    EXPECT_TRUE(deployed == 0 || deployed == kInvalidated) << deployed;
    close(closing);
  }));
  threads.push_back(std::make_unique<KernelThread>([&] {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(statusRequest(resetter, VQY13K_IOCTL_reset), 0);
  }));
  for (auto& t : threads) t->join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(board()->getResetCounter(), 3u);
  for (void* file : users) close(file);
  close(resetter);
  EXPECT_EQ(board()->deviceClockCount(), 0u);
  EXPECT_EQ(board()->devicePfiCount(), 0u);
  EXPECT_EQ(board()->deviceAuxIoCount(), 0u);
}

// A request that finds device I/O paused waits without the request mutex:
// a second suspend does not block behind it, and resuming admits it.
TEST_F(BoardDeviceConcurrency, ARequestParkedOnPausedIODoesNotBlockASuspend) {
  void* a = openSession();
  void* b = openSession();
  ASSERT_TRUE(board()->suspendIO(tEventDescriptor(), 2, false));
  ASSERT_EQ(board()->getIOState(), tDeviceCore::kIOStatePaused);
  std::atomic<int32_t> parked{1};
  KernelThread request([&] { parked = statusRequest(a, VQY13K_IOCTL_unreserveClock); });
  host::settle();
  EXPECT_EQ(parked.load(), 1) << "admitted while paused";
  EXPECT_TRUE(board()->suspendIO(tEventDescriptor(), 2, false));
  // Another session closes during the pause.
  close(b);
  board()->resumeIO(tEventDescriptor());
  request.join();
  EXPECT_EQ(parked.load(), 0);
  close(a);
}

// A reset that finds device I/O paused waits without the lifecycle mutex:
// sleep and wake take it meanwhile, and the resume admits the reset.
TEST_F(BoardDeviceConcurrency, AResetParkedOnPausedIODoesNotBlockSleepAndWake) {
  void* a = openSession();
  sessionOf(a)->fpgaDownloadList.append(board()->fpgaDownloadItem().node);
  nVQKORAS100::tStatus status;
  ASSERT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateIOSuspended, 2,
                                      false, status));
  std::atomic<int32_t> reset{1};
  KernelThread request([&] { reset = statusRequest(a, VQY13K_IOCTL_reset); });
  host::settle();
  EXPECT_EQ(reset.load(), 1) << "admitted while paused";
  ASSERT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateSleep, 2, false,
                                      status));
  ASSERT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady, 2, false,
                                      status));
  request.join();
  EXPECT_EQ(reset.load(), 0);
  EXPECT_EQ(board()->getResetCounter(), 1u);
  close(a);
}

TEST_F(BoardDeviceConcurrency, SleepUnloadsTheFpgaWakeReloadsItAndRemovalFromSleepIsClean) {
  void* a = openSession();
  const uint8_t clock[8] = {1};
  EXPECT_EQ(deployCommon(a, clock, 1, 1), 0);
  nVQKORAS100::tStatus status;
  ASSERT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateSleep, 2, false,
                                      status));
  EXPECT_FALSE(boards_.back()->bridge().programmed());
  const uint64_t starts = boards_.back()->bridge().programmingStarts();
  ASSERT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady, 2, false,
                                      status));
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_TRUE(boards_.back()->bridge().programmed());
  EXPECT_EQ(boards_.back()->bridge().programmingStarts(), starts + 1);
  EXPECT_EQ(board()->deviceClockCount(), 0u) << "wake releases the reservations";
  EXPECT_EQ(statusRequest(a, VQY13K_IOCTL_unreserveClock), 0);
  close(a);
  ASSERT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateSleep, 2, false,
                                      status));
  remove();
  release();
}

// Closes on kernel threads while the suspended board sleeps and wakes: sleep
// and wake walk the sessions, unload and reload the FPGA and replace the
// primitive set under the lifecycle and request mutexes a close holds.
TEST_F(BoardDeviceConcurrency, SessionsCloseWhileTheBoardSleepsAndWakes) {
  const uint8_t clock[8] = {1};
  std::vector<void*> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(openSession());
    EXPECT_EQ(deployCommon(files.back(), clock, 1, 1), 0);
  }
  nVQKORAS100::tStatus status;
  ASSERT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateIOSuspended, 2,
                                      false, status));
  const uint64_t starts = boards_.back()->bridge().programmingStarts();
  std::vector<std::unique_ptr<KernelThread>> threads;
  threads.push_back(std::make_unique<KernelThread>([&] {
    nVQKORAS100::tStatus walk;
    EXPECT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateSleep, 2, false,
                                        walk));
    EXPECT_TRUE(board()->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady, 2, false,
                                        walk));
    EXPECT_EQ(walk.getCode(), 0);
  }));
  for (void* file : files) {
    threads.push_back(std::make_unique<KernelThread>([this, file] { close(file); }));
  }
  for (auto& t : threads) t->join();
  EXPECT_TRUE(boards_.back()->bridge().programmed());
  EXPECT_EQ(boards_.back()->bridge().programmingStarts(), starts + 1);
  EXPECT_EQ(board()->deviceClockCount(), 0u);
  EXPECT_EQ(board()->devicePfiCount(), 0u);
  EXPECT_EQ(board()->deviceAuxIoCount(), 0u);
  // The woken board serves a new session.
  void* after = openSession();
  EXPECT_EQ(deployCommon(after, clock, 1, 1), 0);
  close(after);
}

}  // namespace
}  // namespace vqtest
