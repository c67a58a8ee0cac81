// Kernel abstraction layer: spin locks, mutexes and single-use events.
#pragma once
#include <stdint.h>

extern "C" {
// Spin locks (null on failure). The interrupt flavour returns the saved
// interrupt state that its release takes back.
void* nVQKIX100_createSpinLock(void);
void nVQKIX100_destroySpinLock(void* lock);
uint64_t nVQKIX110_acquireSpinLockInterrupt(void* lock);
void nVQKIX110_releaseSpinLockInterrupt(void* lock, uint64_t savedState);
void nVQKIX100_acquireSpinLockDPC(void* lock);
void nVQKIX100_releaseSpinLockDPC(void* lock);

// Kernel mutexes (not recursive; null on failure).
void* nVQKIX150_createMutex(void);
void nVQKIX150_acquireMutex(void* mutex);
void nVQKIX150_releaseMutex(void* mutex);
void nVQKIX150_destroyMutex(void* mutex);

// Single-use events: embedded in the caller's memory (typically on the
// waiting thread's stack); signalled once by release.
typedef struct nVQKIX100_tSingleUseEvent {
  uint64_t opaque[4];
} nVQKIX100_tSingleUseEvent;

// Called by the kernel layer when a timed wait expires: {object, waiter}.
typedef void (*nVQKIX100_tTimeoutCallback)(void* object, void* waiter);
typedef struct nVQKIX100_tTimeoutContext {
  void* object;
  void* waiter;
  nVQKIX100_tTimeoutCallback callback;
} nVQKIX100_tTimeoutContext;

// 0 on success, negative when the event cannot be made.
int32_t nVQKIX100_initializeSingleUseEvent(nVQKIX100_tSingleUseEvent* event);
// Signals the event; callable from any context.
void nVQKIX100_releaseSingleUseEvent(nVQKIX100_tSingleUseEvent* event);
int32_t nVQKIX100_waitForSingleUseEvent(nVQKIX100_tSingleUseEvent* event);
// Negative when the wait was interrupted.
int32_t nVQKIX100_waitForSingleUseEventInterruptible(nVQKIX100_tSingleUseEvent* event);
// Timeouts are in microseconds. On expiry the kernel layer calls the
// context's callback (on the waiting thread, at thread level); the wait then
// lasts until the event is signalled and returns 0. Without a context an
// expired wait returns negative.
int32_t nVQKIX100_waitForSingleUseEventTimeout(nVQKIX100_tSingleUseEvent* event,
                                               uint32_t timeout,
                                               nVQKIX100_tTimeoutContext* context);
int32_t nVQKIX100_waitForSingleUseEventTimeoutInterruptible(
    nVQKIX100_tSingleUseEvent* event, uint32_t timeout, nVQKIX100_tTimeoutContext* context);
}
