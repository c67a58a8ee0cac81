// The FIFO primitive's state machine: each transition runs its hook and
// moves the state.
#pragma once
#include <stdint.h>

#include "vqkora/status/statusCodes.h"
#include "vqploq/iHostMemoryBasedFifoPrimitive.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

template <class tInterface>
class tFifoPrimitiveWithState : public tInterface {
 public:
  tFifoPrimitiveWithState() : state_(kStateUnreserved), abort_(0) {}

  void Reserve(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    DoReserve(status);
    if (status.isNotFatal()) state_ = kStateReserved;
  }
  void Commit(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    DoCommit(status);
    __atomic_store_n(&abort_, 0, __ATOMIC_RELEASE);
    if (status.isNotFatal()) state_ = kStateCommitted;
  }
  void Arm(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    const uint32_t started = DoArm(status);
    if (status.isNotFatal() && started == 1) state_ = kStateArmed;
  }
  void Disarm(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    DoDisarm(status);
    state_ = kStateCommitted;
  }
  void Uncommit(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    DoUncommit(status);
    state_ = kStateReserved;
  }
  void Unreserve(nVQKORAS100::tStatus& status) override {
    if (!mayTransition(status)) return;
    DoUnreserve(status);
    state_ = kStateUnreserved;
  }
  void Abort(nVQKORAS100::tStatus& status) override {
    if (status.isFatal()) return;
    if (state_ == kStateTerminated) {
      VQ_SET_CODE(status, kStatusFifoTerminated);
      return;
    }
    // Read by a wait polling in another thread.
    __atomic_store_n(&abort_, 1, __ATOMIC_RELEASE);
  }
  uint32_t GetState() override { return state_; }

  virtual void DoReserve(nVQKORAS100::tStatus& status) = 0;
  virtual void DoCommit(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t DoArm(nVQKORAS100::tStatus& status) = 0;
  virtual void DoDisarm(nVQKORAS100::tStatus& status) = 0;
  virtual void DoUncommit(nVQKORAS100::tStatus& status) = 0;
  virtual void DoUnreserve(nVQKORAS100::tStatus& status) = 0;

 protected:
  bool isAborted() const { return __atomic_load_n(&abort_, __ATOMIC_ACQUIRE) != 0; }
  bool mayTransition(nVQKORAS100::tStatus& status) {
    if (status.isFatal()) return false;
    if (state_ == kStateTerminated) {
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
