// The board stress program: on one simulated board of a model the seed
// chooses, several kernel threads run programs of steps drawn from the
// seed at once (user clients, the FPGA child driver, the PnP walk), while
// the board raises a fatal status word at a drawn step and a seeded
// schedule varies the interleaving. Afterwards: no kernel-rule, lock-order
// or hardware-misuse report, only defined codes, nothing reserved, and
// every book balanced once the board is removed and the driver unloaded.
//
//   vq_board_stress --seed N [--users N] [--user-steps N] [--pnp-steps N]
//                   [--child-steps N] [--model 0x3A05] [--no-<step kind>]
//
// A failing run prints its seed and the command line that replays it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "childDriver.h"
#include "deviceHarness.h"
#include "driverDoubles/primitiveSetDouble.h"
#include "host/board.h"
#include "host/busServices.h"
#include "host/faults.h"
#include "host/interruptController.h"
#include "host/schedule.h"
#include "host/userMemory.h"
#include "host/violations.h"
#include "kernel_thread.h"
#include "pnpWalker.h"
#include "source/ZorvikDevice.h"
#include "stressOptions.h"
#include "stressRun.h"
#include "userProgram.h"
#include "vqkora/kix/nVQKIX_time.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define VQ_STRESS_SANITIZER 1
#endif

extern "C" int32_t nVQKORA200_driverEntry(nVQKIX200_tDriverRecord* record);

namespace vqstress {
namespace {

const uint16_t kModels[] = {0x3A05, 0x3A06, 0x3A07, 0x3A08, 0x3A09, 0x3A0A};

// What a dying run prints last (a sanitizer's report, an abort).
char gReplay[512];
void printReplay() {
  const ssize_t ignored = write(STDERR_FILENO, gReplay, std::strlen(gReplay));
  (void)ignored;
}
void onAbort(int) {
  printReplay();
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
}

class BoardStress : public vqtest::DeviceHarness {
 protected:
  void TearDown() override {
    if (board_ == nullptr) return DeviceHarness::TearDown();
    host::settleBusServices();
    DeviceHarness::TearDown();
    report("unload");
    board_.reset();
    report("board destruction");
    host::disarmAllFaults();
    if (HasFailure()) {
      std::fprintf(stderr, "stress: FAILED seed %llu; replay: vq_board_stress %s\n",
                   static_cast<unsigned long long>(options().seed),
                   options().commandLine().c_str());
    }
  }

  vqzorvikkbd::ZorvikDevice* board() {
    return static_cast<vqzorvikkbd::ZorvikDevice*>(
        static_cast<vqzorvikkbd::nVQKORA000::tDevice*>(device()));
  }

  // Violations the stand-ins saw, as failures.
  void report(const char* when) {
    for (const std::string& v : host::takeViolations()) {
      ADD_FAILURE() << "seed " << options().seed << ": violation (by " << when << "): " << v;
    }
  }

  void bind(uint16_t model) {
    vqtest::uninstallPrimitiveSetDouble();
    ASSERT_EQ(load(nVQKORA200_driverEntry), 0);
    board_ = std::make_unique<host::SimulatedBoard>(model);
    board_->bridge().setTraceChannelWrites(false);
    ASSERT_EQ(offer(board_->function(), kContextWord, false), 0);
    for (int i = 0; i < 1000 && !board()->isFpgaReady(); ++i) nVQKIX250_sleepTimeout(100000);
    ASSERT_TRUE(board()->isFpgaReady()) << "start-up thread never finished";
    host::settleBusServices();
    ASSERT_EQ(board()->getStickyCode(), 0);
    report("bind");
  }

  std::unique_ptr<host::SimulatedBoard> board_;
};

TEST_F(BoardStress, SeededRun) {
  const StressOptions& o = options();
  const uint16_t model = o.model != 0 ? o.model : kModels[o.seed % 6];
  std::fprintf(stderr, "stress: seed %llu, model 0x%04X (replay: vq_board_stress %s)\n",
               static_cast<unsigned long long>(o.seed), model, o.commandLine().c_str());
  bind(model);
  if (HasFatalFailure()) return;
  StressRun run(o, *board_, board(), model);
  {
    std::optional<host::SeededSchedule> schedule;
    if (o.schedule) schedule.emplace(o.seed, o.switchPerMille);
    std::unique_ptr<ChildDriver> child;
    if (o.child) child = std::make_unique<ChildDriver>(run);
    std::vector<std::unique_ptr<vqtest::KernelThread>> threads;
    for (uint32_t i = 0; i < o.users; ++i) {
      threads.push_back(std::make_unique<vqtest::KernelThread>(
          [&run, i] { runUserProgram(run, i); }, "stress user"));
    }
    for (auto& t : threads) run.userThreads.push_back(t->handle());
    if (child != nullptr) {
      threads.push_back(
          std::make_unique<vqtest::KernelThread>([&child] { child->run(); }, "stress child"));
    }
    threads.push_back(std::make_unique<vqtest::KernelThread>(
        [&run, &child] { runPnpWalk(run, child.get()); }, "stress pnp"));
    for (auto& t : threads) t->join();
    if (schedule) {
      std::fprintf(stderr, "stress: %llu steps, %llu seeded switches\n",
                   static_cast<unsigned long long>(run.steps()),
                   static_cast<unsigned long long>(host::scheduleSwitches()));
    }
    if (run.fatalRaised()) {
      std::fprintf(stderr, "stress: the board raised the fatal status word 0x%016llx\n",
                   static_cast<unsigned long long>(run.fatalWord()));
    }
    // The board's interrupt path has handled whatever it raised.
    host::settle();
    host::settleInterrupts();
    host::settleBusServices();
    child.reset();
  }
  for (const std::string& f : run.failures()) ADD_FAILURE() << "seed " << o.seed << ": " << f;
  // Every session is closed: nothing stays reserved.
  EXPECT_EQ(board()->deviceClockCount(), 0u);
  EXPECT_EQ(board()->devicePfiCount(), 0u);
  EXPECT_EQ(board()->deviceAuxIoCount(), 0u);
  EXPECT_FALSE(board()->calibrationNode().isReserved());
  EXPECT_TRUE(board()->fpgaDownloadItem().isFree());
  EXPECT_TRUE(board()->waveformWriteItem().isFree());
  for (uint64_t i = 0; i < board()->channelNodes().count; ++i) {
    EXPECT_TRUE(board()->channelNodes().nodes[i]->isFree()) << "channel " << i;
  }
  report("the end of the run");
}

}  // namespace
}  // namespace vqstress

int main(int argc, char** argv) {
  if (!vqstress::parseOptions(argc, argv, vqstress::mutableOptions())) return 2;
  std::snprintf(vqstress::gReplay, sizeof vqstress::gReplay,
                "stress: the run died; replay: vq_board_stress %s\n",
                vqstress::options().commandLine().c_str());
  signal(SIGABRT, vqstress::onAbort);
#ifdef VQ_STRESS_SANITIZER
  __sanitizer_set_death_callback(vqstress::printReplay);
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
