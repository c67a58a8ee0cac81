/*
 * Wraps kernel spin locks in two flavours that share creation and destruction of the handle. The
 * interrupt flavour carries the state returned by acquire over to the matching release, while the
 * DPC flavour has nothing to carry. Either must be created before use.
 */
#include "vqkora/synchronization/tSpinLock.h"

#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

tSpinLock::tSpinLock(nVQKORAS100::tStatus& status) : handle_(nullptr), savedState_(0) {
  create(status);
}

tSpinLock::~tSpinLock() { destroy(); }

void createSpinLockHandle(void*& handle, nVQKORAS100::tStatus& status) {
  // Does nothing after an earlier error or when a lock already exists, so several creates can run
  // in a row with one status check at the end.
  if (status.isFatal() || handle != nullptr) return;
  handle = nVQKIX100_createSpinLock();
  if (handle == nullptr) VQ_SET_CODE(status, kStatusOutOfMemory);
}

void destroySpinLockHandle(void*& handle) {
  if (handle != nullptr) nVQKIX100_destroySpinLock(handle);
  handle = nullptr;
}

void tSpinLock::create(nVQKORAS100::tStatus& status) { createSpinLockHandle(handle_, status); }

void tSpinLock::destroy() { destroySpinLockHandle(handle_); }

// The state is stored only once the lock is held, so a waiting thread cannot overwrite the
// holder's value.
void tSpinLock::acquire() { savedState_ = nVQKIX110_acquireSpinLockInterrupt(handle_); }

// savedState_ is read for the call before the lock is given up; afterwards it belongs to the next
// holder.
void tSpinLock::release() { nVQKIX110_releaseSpinLockInterrupt(handle_, savedState_); }

tSpinLockDPC::tSpinLockDPC(nVQKORAS100::tStatus& status) : handle_(nullptr) { create(status); }

tSpinLockDPC::~tSpinLockDPC() { destroy(); }

void tSpinLockDPC::create(nVQKORAS100::tStatus& status) { createSpinLockHandle(handle_, status); }

void tSpinLockDPC::destroy() { destroySpinLockHandle(handle_); }

void tSpinLockDPC::acquire() { nVQKIX100_acquireSpinLockDPC(handle_); }

void tSpinLockDPC::release() { nVQKIX100_releaseSpinLockDPC(handle_); }

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
