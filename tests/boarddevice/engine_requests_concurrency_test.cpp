// An initiate waiting out the settling timer inside its gate while other
// sessions' shared engine requests and a close run.
#include <atomic>

#include "engineRequestsFixture.h"
#include "kernel_thread.h"

namespace vqtest {
namespace {

TEST_F(EngineRequests, AnInitiateWaitsOutTheTimerWhileSharedRequestsAndACloseRun) {
  const uint64_t deadline = armSettlingTimer();
  void* c = openSession();
  void* closing = openSession();
  const uint64_t from = rig_->mark();
  std::atomic<int32_t> initiated{1};
  std::atomic<int> unexpected{0};
  std::vector<std::unique_ptr<KernelThread>> threads;
  threads.push_back(std::make_unique<KernelThread>(
      [&] { initiated = onChannel(a_, VQY13K_IOCTL_initiateNco, 0); }));
  for (void* file : {b_, c}) {
    threads.push_back(std::make_unique<KernelThread>([&, file] {
      for (int i = 0; i < 10; ++i) {
        // Shared requests: the state, the list's done flag and a tie on
        // channel 1 (only one session gets it).
        const int32_t state = onChannel(file, VQY13K_IOCTL_getHardwareState, 0);
        const int32_t done = onChannel(file, VQY13K_IOCTL_isFrequencyListEngineDone, 1);
        const int32_t tie = onChannel(file, VQY13K_IOCTL_tieEngineToSession, 1);
        if (state != 0 || done != 0 || (tie != 0 && tie != kHeldByAnother)) {
          ADD_FAILURE() << state << " " << done << " " << tie;
          ++unexpected;
        }
      }
    }));
  }
  threads.push_back(std::make_unique<KernelThread>([&] { close(closing); }));
  for (auto& t : threads) t->join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(initiated.load(), 0);
  // Nothing wrote channel 0's block before the deadline: the start came
  // after it, and the shared requests only read.
  const auto log = rig_->rig.model.log();
  const auto times = rig_->rig.model.logTimesNs();
  const uint64_t base = rig_->fpga.baseOf(2201, 0);
  uint64_t channelWrites = 0;
  for (uint64_t i = from; i < log.size(); ++i) {
    const host::Instruction& in = log[i];
    if (in.read || in.subsystem != host::EngineFpga::kSubsystem || in.address < base ||
        in.address >= base + host::EngineFpga::kBlockSpan) {
      continue;
    }
    ++channelWrites;
    EXPECT_GE(times[i], deadline) << "channel 0 written before the settle deadline";
  }
  EXPECT_GT(channelWrites, 0u);
  EXPECT_TRUE(rig_->fpga.channel(0).ncoRunning());
  EXPECT_EQ(running(0).session, keyOf(a_));
  close(c);
}

}  // namespace
}  // namespace vqtest
