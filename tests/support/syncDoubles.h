// Test doubles of the thread-body and poll time-out interfaces (built
// without RTTI, like the driver, in driverDoubles/).
#pragma once
#include <atomic>
#include <cstdint>

#include "vqkora/synchronization/tWaitable.h"
#include "vqkora/thread/tThreadController.h"
#include "wyn/poller.h"

namespace vqtest {

// A thread body that notes its runs and thread, then waits for its gate.
class GatedBody : public vqzorvikkbd::nVQKORA000::tThreadRunnable {
 public:
  explicit GatedBody(nVQKORAS100::tStatus& status);
  ~GatedBody() override;
  void run() override;

  vqzorvikkbd::nVQKORA000::tEvent gate;   // manual reset
  std::atomic<int> runs{0};
  std::atomic<uint64_t> handle{0};
};

// Counts its calls and stores the code it was given.
class RecordingTimeoutHandler : public wyn::PollTimeoutHandler {
 public:
  explicit RecordingTimeoutHandler(int64_t code) : code_(code) {}
  ~RecordingTimeoutHandler() override;
  void handleTimeout(nVQKORAS100::tStatus& status) override;

  int calls = 0;

 private:
  int64_t code_;
};

}  // namespace vqtest
