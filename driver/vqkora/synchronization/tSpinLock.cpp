#include "vqkora/synchronization/tSpinLock.h"

#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

tSpinLock::tSpinLock(nVQKORAS100::tStatus& status) : handle_(nullptr), savedState_(0) {
  create(status);
}

tSpinLock::~tSpinLock() { destroy(); }

void tSpinLock::create(nVQKORAS100::tStatus& status) {
  if (status.isFatal() || handle_ != nullptr) return;
  handle_ = nVQKIX100_createSpinLock();
  if (handle_ == nullptr) VQ_SET_CODE(status, kStatusOutOfMemory);
}

void tSpinLock::destroy() {
  if (handle_ != nullptr) nVQKIX100_destroySpinLock(handle_);
  handle_ = nullptr;
}

void tSpinLock::acquire() { savedState_ = nVQKIX110_acquireSpinLockInterrupt(handle_); }

void tSpinLock::release() { nVQKIX110_releaseSpinLockInterrupt(handle_, savedState_); }

tSpinLockDPC::tSpinLockDPC(nVQKORAS100::tStatus& status) : handle_(nullptr) { create(status); }

tSpinLockDPC::~tSpinLockDPC() { destroy(); }

void tSpinLockDPC::create(nVQKORAS100::tStatus& status) {
  if (status.isFatal() || handle_ != nullptr) return;
  handle_ = nVQKIX100_createSpinLock();
  if (handle_ == nullptr) VQ_SET_CODE(status, kStatusOutOfMemory);
}

void tSpinLockDPC::destroy() {
  if (handle_ != nullptr) nVQKIX100_destroySpinLock(handle_);
  handle_ = nullptr;
}

void tSpinLockDPC::acquire() { nVQKIX100_acquireSpinLockDPC(handle_); }

void tSpinLockDPC::release() { nVQKIX100_releaseSpinLockDPC(handle_); }

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
