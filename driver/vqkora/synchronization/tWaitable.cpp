#include "vqkora/synchronization/tWaitable.h"

#include "vqkora/status/statusCodes.h"
#include "vqkora/synchronization/tSpinLock.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

tWaitableObject::tWaitableObject(bool autoReset, uint32_t count)
    : autoReset_(autoReset ? 1 : 0),
      count_(count),
      savedState_(0),
      spinLock_(nullptr),
      waiters_{&waiters_, &waiters_} {}

tWaitableObject::tWaitableObject(bool autoReset, uint32_t count, nVQKORAS100::tStatus& status)
    : tWaitableObject(autoReset, count) {
  createLock(status);
}

tWaitableObject::~tWaitableObject() { destroyLock(); }

void tWaitableObject::createLock(nVQKORAS100::tStatus& status) {
  createSpinLockHandle(spinLock_, status);
}

void tWaitableObject::destroyLock() { destroySpinLockHandle(spinLock_); }

void tWaitableObject::lock() {
  const uint64_t state = nVQKIX110_acquireSpinLockInterrupt(spinLock_);
  savedState_ = state;
}

void tWaitableObject::unlock() { nVQKIX110_releaseSpinLockInterrupt(spinLock_, savedState_); }

void tWaitableObject::appendLocked(tWaiter& waiter) {
  waiter.link.next = &waiters_;
  waiter.link.previous = waiters_.previous;
  waiters_.previous->next = &waiter.link;
  waiters_.previous = &waiter.link;
}

void tWaitableObject::unlinkLocked(tWaiter& waiter) {
  waiter.link.previous->next = waiter.link.next;
  waiter.link.next->previous = waiter.link.previous;
  waiter.link.next = nullptr;
  waiter.link.previous = nullptr;
}

bool tWaitableObject::wakeFirstLocked() {
  if (waiters_.next == &waiters_) return false;
  // The link is the waiter's first member.
  tWaiter* first = reinterpret_cast<tWaiter*>(waiters_.next);
  unlinkLocked(*first);
  nVQKIX100_releaseSingleUseEvent(&first->event);
  return true;
}

void tWaitableObject::wakeAllLocked() {
  while (wakeFirstLocked()) {
  }
}

// Runs on expiry of a timed wait; races the waker, and whoever unlinks the
// waiter first decides the outcome.
void tWaitableObject::onTimeout(void* object, void* waiterAddress) {
  auto* self = static_cast<tWaitableObject*>(object);
  auto* waiter = static_cast<tWaiter*>(waiterAddress);
  self->lock();
  if (isLinked(*waiter)) {
    self->unlinkLocked(*waiter);
    VQ_SET_CODE(waiter->status, kStatusTimedOut);
    nVQKIX100_releaseSingleUseEvent(&waiter->event);
  }
  self->unlock();
}

bool tWaitableObject::wait(uint32_t timeout, bool interruptible, nVQKORAS100::tStatus& status) {
  tWaiter waiter;
  return waitOn(waiter, false, timeout, interruptible, status);
}

void tWaitableObject::prepareWaiter(tWaiter& waiter, nVQKORAS100::tStatus& status) {
  waiter.link.next = nullptr;
  waiter.link.previous = nullptr;
  if (status.isFatal()) return;
  VQ_SET_KIX_STATUS(nVQKIX100_initializeSingleUseEvent(&waiter.event), status);
}

bool tWaitableObject::waitPrepared(tWaiter& waiter, uint32_t timeout, bool interruptible,
                                   nVQKORAS100::tStatus& status) {
  return waitOn(waiter, true, timeout, interruptible, status);
}

bool tWaitableObject::waitOn(tWaiter& waiter, bool prepared, uint32_t timeout,
                             bool interruptible, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  lock();
  // A read-modify-write even under the lock: a set that found the event
  // already set did not take the lock (tEvent::set), and this is what
  // orders its caller's writes before this wait's return.
  uint32_t count = __atomic_load_n(&count_, __ATOMIC_ACQUIRE);
  if (count > 0) {
    // Only that set can touch the count meanwhile, writing the same value.
    while (autoReset_ != 0 && !__atomic_compare_exchange_n(&count_, &count, count - 1, false,
                                                           __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    }
    unlock();
    return true;
  }
  if (timeout == 0) {
    unlock();
    VQ_SET_CODE(status, kStatusTimedOut);
    return false;
  }
  waiter.link.next = nullptr;
  waiter.link.previous = nullptr;
  const int32_t made = prepared ? 0 : nVQKIX100_initializeSingleUseEvent(&waiter.event);
  if (made < 0) {
    unlock();
    VQ_SET_KIX_STATUS(made, status);
    return false;
  }
  waiter.timeoutContext.object = this;
  waiter.timeoutContext.waiter = &waiter;
  waiter.timeoutContext.callback = &tWaitableObject::onTimeout;
  appendLocked(waiter);
  unlock();

  const bool bounded = timeout != kWaitForever;
  int32_t result;
  if (!bounded) {
    result = interruptible ? nVQKIX100_waitForSingleUseEventInterruptible(&waiter.event)
                           : nVQKIX100_waitForSingleUseEvent(&waiter.event);
  } else {
    result = interruptible
                 ? nVQKIX100_waitForSingleUseEventTimeoutInterruptible(&waiter.event, timeout,
                                                                       &waiter.timeoutContext)
                 : nVQKIX100_waitForSingleUseEventTimeout(&waiter.event, timeout,
                                                          &waiter.timeoutContext);
  }
  bool stored = false;
  if (result < 0) {
    // Nobody woke the waiter: it must leave the list before its stack goes.
    lock();
    if (isLinked(waiter)) {
      unlinkLocked(waiter);
      stored = true;
      if (interruptible) {
        VQ_SET_CODE(bounded ? waiter.status : status, kStatusWaitInterrupted);
      } else {
        VQ_SET_KIX_STATUS(result, waiter.status);
      }
    }
    unlock();
  }
  // A waker that signalled this waiter has left the object once the lock
  // can be taken again.
  lock();
  unlock();
  if (!bounded && stored) {
    status.merge(waiter.status);
    return false;
  }
  const bool ok = waiter.status.isNotFatal();
  status.merge(waiter.status);
  return ok;
}

void tEvent::set() {
  // A set event stays as it is, so the lock is skipped; every request's
  // end sets two idle events that nobody waits on. The exchange of 1 for 1
  // still orders this caller's writes before the wait that takes the count.
  uint32_t one = 1;
  if (__atomic_compare_exchange_n(&count_, &one, 1u, false, __ATOMIC_RELEASE,
                                  __ATOMIC_RELAXED)) {
    return;
  }
  lock();
  if (__atomic_load_n(&count_, __ATOMIC_RELAXED) == 0) {
    if (autoReset_ != 0) {
      if (!wakeFirstLocked()) __atomic_store_n(&count_, 1u, __ATOMIC_RELEASE);
    } else {
      __atomic_store_n(&count_, 1u, __ATOMIC_RELEASE);
      wakeAllLocked();
    }
  }
  unlock();
}

void tEvent::reset() {
  lock();
  __atomic_store_n(&count_, 0u, __ATOMIC_RELAXED);
  unlock();
}

tSemaphore::tSemaphore(uint32_t initialCount, nVQKORAS100::tStatus& status)
    : tWaitableObject(true, initialCount, status) {}

tSemaphore::~tSemaphore() {}

void tSemaphore::post() {
  lock();
  if (__atomic_load_n(&count_, __ATOMIC_RELAXED) != 0 || !wakeFirstLocked()) {
    __atomic_fetch_add(&count_, 1u, __ATOMIC_RELEASE);
  }
  unlock();
}

bool tSemaphore::wait(uint32_t timeout, bool interruptible, nVQKORAS100::tStatus& status) {
  return tWaitableObject::wait(timeout, interruptible, status);
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
