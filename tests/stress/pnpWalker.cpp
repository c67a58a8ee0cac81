#include "pnpWalker.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "childDriver.h"
#include "host/threads.h"
#include "source/ZorvikDevice.h"
#include "stressRun.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqy13k/zorvikIoctl.h"

namespace vqstress {

namespace {

using vqzorvikkbd::nVQKORA000::tDeviceCore;
using vqzorvikkbd::nVQKORA000::tEventDescriptor;

class PnpWalk {
 public:
  PnpWalk(StressRun& run, ChildDriver* child)
      : run_(run), child_(child), rng_(run.options.seed ^ 0x9A7Full) {}

  void run() {
    std::vector<void (PnpWalk::*)()> moves;
    if (run_.options.suspend) moves.push_back(&PnpWalk::suspendAndResume);
    if (run_.options.sleep) moves.push_back(&PnpWalk::sleepAndWake);
    if (run_.options.stop) moves.push_back(&PnpWalk::stopAndStart);
    if (run_.options.reset) moves.push_back(&PnpWalk::resetRequest);
    for (uint32_t i = 0; i < run_.options.pnpSteps && !moves.empty() &&
                         !run_.deviceDown.load(std::memory_order_relaxed);
         ++i) {
      pause();
      (this->*moves[rng_.below(static_cast<uint32_t>(moves.size()))])();
    }
  }

 private:
  // Lets the other threads run for a while of simulated time.
  void pause() { nVQKIX250_sleepTimeout(200 + rng_.below(5000)); }

  bool to(uint32_t state, const char* what) {
    nVQKORAS100::tStatus status;
    const bool reached = run_.device->changePnPState(tEventDescriptor(), state, 2, false, status);
    run_.expectDefined(status.getCode(), std::string("PnP: ") + what);
    if (run_.options.verbose) {
      std::fprintf(stderr, "  pnp %s: %s, status %lld\n", what, reached ? "reached" : "refused",
                   static_cast<long long>(status.getCode()));
    }
    return reached;
  }

  void suspendAndResume() {
    run_.step("pnp", "suspend");
    to(tDeviceCore::kPnPStateIOSuspended, "suspend");
    pause();
    run_.step("pnp", "resume");
    to(tDeviceCore::kPnPStateReady, "resume");
  }

  // The child is stopped before its parent sleeps or stops, and comes
  // back after.
  void sleepAndWake() {
    std::lock_guard<KernelLock> guard(run_.childLock);
    if (child_ != nullptr) child_->letGo();
    run_.step("pnp", "sleep");
    to(tDeviceCore::kPnPStateSleep, "sleep");
    pause();
    run_.step("pnp", "wake");
    to(tDeviceCore::kPnPStateReady, "wake");
  }

  void stopAndStart() {
    std::lock_guard<KernelLock> guard(run_.childLock);
    if (child_ != nullptr) child_->letGo();
    run_.step("pnp", "stop");
    to(tDeviceCore::kPnPStateNotStarted, "stop");
    run_.stopped.store(true, std::memory_order_relaxed);
    pause();
    run_.step("pnp", "start");
    if (!to(tDeviceCore::kPnPStateReady, "start")) down();
  }

  // A start refused (the board no longer comes up after a fatal status):
  // the device stays stopped with its I/O paused, and a request waits for
  // a resume that never comes. The users close their sessions once they
  // see the device down; until all of them are done, every wait of theirs
  // is interrupted (one interruption can be spent on another wait).
  void down() {
    run_.deviceDown.store(true, std::memory_order_relaxed);
    while (run_.usersDone.load(std::memory_order_relaxed) < run_.userThreads.size()) {
      for (uint64_t thread : run_.userThreads) host::interruptThread(thread);
      nVQKIX250_sleepTimeout(1000);
    }
  }

  // A client that resets the board: a session of its own with the
  // FPGA-download reservation.
  void resetRequest() {
    run_.step("pnp", "reset request");
    void* file = nullptr;
    const int32_t opened = run_.open(file);
    run_.expectDefined(opened, "reset client: open");
    if (opened != 0 || file == nullptr) return;
    const IoctlAnswer reserved = run_.request(file, VQY13K_IOCTL_reserveFpgaDownload,
                                              std::vector<uint8_t>(4, 0), 4, 8);
    run_.expectDefined(reserved.result, "reset client: reserveFpgaDownload call");
    const IoctlAnswer reset =
        run_.request(file, VQY13K_IOCTL_reset, std::vector<uint8_t>(4, 0), 4, 4);
    run_.expectDefined(reset.result, "reset client: reset call");
    int32_t status = 0;
    if (reset.out.size() >= 4) std::memcpy(&status, reset.out.data(), 4);
    run_.expectDefined(status, "reset client: reset");
    run_.close(file);
  }

  StressRun& run_;
  ChildDriver* child_;
  Rng rng_;
};

}  // namespace

void runPnpWalk(StressRun& run, ChildDriver* child) { PnpWalk(run, child).run(); }

}  // namespace vqstress
