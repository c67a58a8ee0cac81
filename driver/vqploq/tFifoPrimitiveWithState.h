// The FIFO primitive's state machine: each transition runs its hook and
// moves the state.
#pragma once
#include <stdint.h>

#include "vqkora/status/statusCodes.h"
#include "vqploq/iHostMemoryBasedFifoPrimitive.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

// Keeps the state of a FIFO and turns each transition into a hook call followed by a state change.
// An upward step takes effect only if its hook succeeded, whereas a downward one moves the state
// even when its hook fails, so clean-up can go on. mayTransition refuses a fatal status and the
// Terminated state but does not check the order of the steps, which is up to the caller. The state
// and the abort flag are read and written atomically because Abort may run in another thread.
template <class tInterface>
class tFifoPrimitiveWithState : public tInterface {
 public:
  tFifoPrimitiveWithState() : state_(kStateUnreserved), abort_(0) {}

  void Reserve(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    DoReserve(status);
    if (status.isNotFatal()) setState(kStateReserved);
  }
  void Commit(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    DoCommit(status);
    // An abort stays in force through Disarm and Arm and is cleared only here, so the FIFO must be
    // committed again before a wait can poll to its end.
    __atomic_store_n(&abort_, 0, __ATOMIC_RELEASE);
    if (status.isNotFatal()) setState(kStateCommitted);
  }
  void Arm(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    const uint32_t started = DoArm(status);
    // A hook that returns 0 without an error leaves the state where it was.
    if (status.isNotFatal() && started == 1) setState(kStateArmed);
  }
  void Disarm(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    DoDisarm(status);
    setState(kStateCommitted);
  }
  void Uncommit(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    DoUncommit(status);
    setState(kStateReserved);
  }
  void Unreserve(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    DoUnreserve(status);
    setState(kStateUnreserved);
  }
  void Abort(nVQKORAS100::tStatus& status) override {
    if (status.isFatal()) return;
    if (getStateNow() == kStateTerminated) {
      VQ_SET_CODE(status, kStatusFifoTerminated);
      return;
    }
    // Read by a wait polling in another thread.
    __atomic_store_n(&abort_, 1, __ATOMIC_RELEASE);
  }
  uint32_t GetState() override { return getStateNow(); }

  virtual void DoReserve(nVQKORAS100::tStatus& status) = 0;
  virtual void DoCommit(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t DoArm(nVQKORAS100::tStatus& status) = 0;
  virtual void DoDisarm(nVQKORAS100::tStatus& status) = 0;
  virtual void DoUncommit(nVQKORAS100::tStatus& status) = 0;
  virtual void DoUnreserve(nVQKORAS100::tStatus& status) = 0;

 protected:
  // Abort reads the state from another thread while the FIFO's user moves
  // it.
  uint32_t getStateNow() const { return __atomic_load_n(&state_, __ATOMIC_ACQUIRE); }
  void setState(uint32_t state) { __atomic_store_n(&state_, state, __ATOMIC_RELEASE); }
  bool isAborted() const { return __atomic_load_n(&abort_, __ATOMIC_ACQUIRE) != 0; }
  bool mayTransition(nVQKORAS100::tStatus& status) {
    if (status.isFatal()) return false;
    if (getStateNow() == kStateTerminated) {
      VQ_SET_CODE(status, kStatusFifoTerminated);
      return false;
    }
    return true;
  }

  uint32_t state_;
  uint8_t abort_;
};

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
