/*
 * Wraps kernel mutexes in a plain and a recursive lock that share the same handle helpers. A lock
 * must be created before it is acquired, and destroying it empties the handle so that it can be
 * created again. The recursive form adds an owner and a depth, and enters the kernel only for the
 * outermost acquire and release.
 */
#include "vqkora/synchronization/tMutex.h"

#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

tMutex::tMutex(nVQKORAS100::tStatus& status) : handle_(nullptr) { create(status); }

tMutex::~tMutex() { destroy(); }

void createMutexHandle(void*& handle, nVQKORAS100::tStatus& status) {
  // An existing handle is kept, so a repeated create neither leaks nor replaces a mutex.
  if (status.isFatal() || handle != nullptr) return;
  handle = nVQKIX150_createMutex();
  if (handle == nullptr) VQ_SET_CODE(status, kStatusOutOfMemory);
}

void destroyMutexHandle(void*& handle) {
  if (handle != nullptr) nVQKIX150_destroyMutex(handle);
  handle = nullptr;
}

void tMutex::create(nVQKORAS100::tStatus& status) { createMutexHandle(handle_, status); }

void tMutex::destroy() { destroyMutexHandle(handle_); }

void tMutex::acquire() { nVQKIX150_acquireMutex(handle_); }

void tMutex::release() { nVQKIX150_releaseMutex(handle_); }

tRecursiveMutex::tRecursiveMutex(nVQKORAS100::tStatus& status)
    : mutex_(nullptr), owner_(0), depth_(0) {
  create(status);
}

tRecursiveMutex::~tRecursiveMutex() { destroy(); }

void tRecursiveMutex::create(nVQKORAS100::tStatus& status) { createMutexHandle(mutex_, status); }

void tRecursiveMutex::destroy() {
  destroyMutexHandle(mutex_);
  owner_ = 0;
  depth_ = 0;
}

bool tRecursiveMutex::isOwnedByCaller() const {
  // Only the caller itself can have stored its own handle here.
  return __atomic_load_n(&owner_, __ATOMIC_RELAXED) == nVQKIX100_getThreadHandle();
}

void tRecursiveMutex::acquire() {
  const uint64_t self = nVQKIX100_getThreadHandle();
  // The unlocked read is enough: another thread's handle or 0 sends the caller to the kernel
  // mutex, and its own handle means it already holds it. depth_ is therefore changed only by the
  // holder.
  if (__atomic_load_n(&owner_, __ATOMIC_RELAXED) != self) {
    nVQKIX150_acquireMutex(mutex_);
    __atomic_store_n(&owner_, self, __ATOMIC_RELAXED);
  }
  ++depth_;
}

void tRecursiveMutex::release() {
  // After two acquires the depth is 2; the first release only lowers it to 1, the second frees the
  // mutex. The owner is cleared first, since a clear after the kernel release could erase the next
  // owner's handle.
  if (depth_-- == 1) {
    __atomic_store_n(&owner_, 0, __ATOMIC_RELAXED);
    nVQKIX150_releaseMutex(mutex_);
  }
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
