// Waitable objects: a count, a FIFO of waiters and an interrupt-level spin
// lock. Waiters live on the waiting thread's stack and each blocks on its own
// kernel single-use event, so waiting never allocates. Signalling is allowed
// in any context; waiting only at thread level.
#pragma once
#include <stdint.h>

#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// Wait time-outs are in the kernel layer's unit (microseconds); 0 only
// tries, kWaitForever blocks without limit.
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

struct tWaiterLink {
  tWaiterLink* next;   // null while not linked
  tWaiterLink* previous;
};

struct tWaiter {
  tWaiterLink link;
  nVQKIX100_tSingleUseEvent event;
  nVQKIX100_tTimeoutContext timeoutContext;
  nVQKORAS100::tStatus status;   // short form
};

class tWaitableObject {
 public:
  // autoReset 1: a successful wait consumes one count; 0: waits never do.
  tWaitableObject(bool autoReset, uint32_t count);
  tWaitableObject(bool autoReset, uint32_t count, nVQKORAS100::tStatus& status);
  ~tWaitableObject();
  tWaitableObject(const tWaitableObject&) = delete;
  tWaitableObject& operator=(const tWaitableObject&) = delete;

  // Creates the spin lock (-52000 when it cannot be made).
  void createLock(nVQKORAS100::tStatus& status);
  void destroyLock();
  bool isLockCreated() const { return spinLock_ != nullptr; }

  // True when a unit was taken (or, without auto-reset, the object is set).
  // Time-out: -52007; interrupted: -52025.
  bool wait(uint32_t timeout, bool interruptible, nVQKORAS100::tStatus& status);
  // A wait that cannot fail for want of a kernel event: the waiter's event
  // is made ahead by prepareWaiter (the kernel result on failure). A
  // prepared waiter serves one wait.
  static void prepareWaiter(tWaiter& waiter, nVQKORAS100::tStatus& status);
  bool waitPrepared(tWaiter& waiter, uint32_t timeout, bool interruptible,
                    nVQKORAS100::tStatus& status);

  uint32_t getCount() const { return __atomic_load_n(&count_, __ATOMIC_ACQUIRE); }
  bool isAutoReset() const { return autoReset_ != 0; }

 protected:
  void lock();
  void unlock();
  // Unlinks the first waiter and signals it; false when none waits.
  bool wakeFirstLocked();
  void wakeAllLocked();

  uint8_t autoReset_;
  uint32_t count_;   // accessed atomically: tEvent::set reads it without the lock
  uint64_t savedState_;
  void* spinLock_;
  tWaiterLink waiters_;   // circular list head, in arrival order

 private:
  bool waitOn(tWaiter& waiter, bool prepared, uint32_t timeout, bool interruptible,
              nVQKORAS100::tStatus& status);
  void appendLocked(tWaiter& waiter);
  void unlinkLocked(tWaiter& waiter);
  static bool isLinked(const tWaiter& waiter) { return waiter.link.next != nullptr; }
  static void onTimeout(void* object, void* waiter);
};

// The two-valued form (count 0 or 1).
class tEvent : public tWaitableObject {
 public:
  tEvent() : tWaitableObject(true, 0) {}
  tEvent(bool autoReset, bool initiallySet) : tWaitableObject(autoReset, initiallySet ? 1 : 0) {}
  tEvent(bool autoReset, bool initiallySet, nVQKORAS100::tStatus& status)
      : tWaitableObject(autoReset, initiallySet ? 1 : 0, status) {}

  // Auto-reset: wakes the first waiter, or sets the count when none waits.
  // Manual reset: sets the count and wakes every waiter. A set event stays
  // as it is.
  void set();
  // Clears the count under the lock.
  void reset();
  bool isSet() const { return getCount() != 0; }
};

// Counting semaphore: auto-reset, the count may exceed 1.
class tSemaphore : public tWaitableObject {
 public:
  tSemaphore(uint32_t initialCount, nVQKORAS100::tStatus& status);
  ~tSemaphore();

  // Hands the unit to the first waiter, or counts it when none waits.
  void post();
  bool wait(uint32_t timeout, bool interruptible, nVQKORAS100::tStatus& status);
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
