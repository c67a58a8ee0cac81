// The board kit's gate: every gated register access and FIFO call passes
// it; the device closes it with a code on a fatal board status, after
// which gated calls fail with that code. It never opens again.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {

class tIOGate {
 public:
  static constexpr uint32_t kDrainTimeoutMs = 5000;

  tIOGate() : open_(1), closeStatus_(0), inFlight_(0), drainTimeoutMs_(kDrainTimeoutMs) {}

  // The first error stays: a later close may turn 0 or a warning into an
  // error, never an error into something else, so a second fatal word
  // cannot let accesses through again.
  void close(int32_t code);
  // True when the call entered (leave() must follow); otherwise the close
  // status went into the caller's status. Skips the gate when the status
  // already holds an error.
  bool enter(nVQKORAS100::tStatus& status);
  void leave();
  // Waits until no gated call is inside (-52007 after the drain time-out).
  void waitForIdle(nVQKORAS100::tStatus& status);

  bool isOpen() const { return __atomic_load_n(&open_, __ATOMIC_ACQUIRE) != 0; }
  int32_t getCloseStatus() const { return __atomic_load_n(&closeStatus_, __ATOMIC_ACQUIRE); }
  uint32_t getInFlight() const { return __atomic_load_n(&inFlight_, __ATOMIC_ACQUIRE); }
  uint32_t getDrainTimeoutMs() const { return drainTimeoutMs_; }
  void setDrainTimeoutMs(uint32_t ms) { drainTimeoutMs_ = ms; }

 private:
  void reportClosed(nVQKORAS100::tStatus& status) const;

  uint32_t open_;
  int32_t closeStatus_;
  uint32_t inFlight_;
  uint32_t drainTimeoutMs_;
};

// Holds one pass of the gate for a scope.
class tIOGatePass {
 public:
  tIOGatePass(tIOGate& gate, nVQKORAS100::tStatus& status)
      : gate_(gate), entered_(gate.enter(status)) {}
  ~tIOGatePass() {
    if (entered_) gate_.leave();
  }
  tIOGatePass(const tIOGatePass&) = delete;
  tIOGatePass& operator=(const tIOGatePass&) = delete;

 private:
  tIOGate& gate_;
  bool entered_;
};

}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
