// Spin locks, kernel mutexes and single-use events.
//
// Spin locks, mutexes and events all block through the scheduler so that
// simulated time knows who is waiting: a spin-lock holder may read the clock
// or a register, whose time step waits until the contenders have blocked.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>

#include "../core/lockOrder.h"
#include "../core/scheduler.h"
#include "../pci/interrupts.h"
#include "host/faults.h"
#include "host/threads.h"
#include "host/time.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_sync.h"

using namespace host::detail;

namespace {

// Implements spin locks, mutexes and single-use events on top of a scheduler that blocks and wakes
// threads. The entry points check a magic number in the object before they use it. Mutex owners,
// waiter queues and event signals change under SchedulerLock, while a spin lock relies on its own
// VisibleLock and an atomic holder. For mutexes and events, syncRelease runs before the hand-over
// or signal and pairs with syncAcquire after the wait, both outside SchedulerLock. Misuse is
// reported as a violation, and a holder that acquires its lock again aborts the process.
constexpr uint64_t kSpinLockMagic = 0x5350494e4c4f434bull;
constexpr uint64_t kMutexMagic = 0x4d55544558303031ull;
constexpr uint32_t kEventMagic = 0x45564e54u;
// An interrupt-style acquire returns this tag with the execution level in the low byte, and the
// release compares all but that byte. Level 2 gives 0x1f5a000000000002, which masks back to the
// tag.
constexpr uint64_t kSavedStateTag = 0x1f5a000000000000ull;
constexpr int32_t kKixInvalid = -51009;
constexpr int32_t kKixNoMemory = -51352;
constexpr int32_t kKixTimedOut = -51400;
// An interruptible wait that was interrupted.
constexpr int32_t kKixInterrupted = -51420;

// holder is atomic because it is compared without the lock being held, both in the check for a
// repeated acquire and in spinLockHeldByCaller. cls has no initial value; the creating function
// sets it.
struct HostSpinLock {
  uint64_t magic = kSpinLockMagic;
  VisibleLock lock{"spin lock"};
  std::atomic<ThreadState*> holder{nullptr};
  LockClass* cls;
};

// Ownership is handed over directly: while waiters is not empty, owner is not null, so a newcomer
// cannot overtake the queue.
struct HostMutex {
  uint64_t magic = kMutexMagic;
  ThreadState* owner = nullptr;   // scheduler mutex guards owner and waiters
  std::deque<ThreadState*> waiters;
  LockClass* cls;
};

// Kernel mutexes the thread owns: counted when it becomes the owner (also
// through a hand-over) and when it releases.
thread_local int tMutexesHeld = 0;

// Laid over storage that the caller provides, so it must not outgrow the public event type; the
// assertion below checks that. There is room for one waiter only.
struct EventState {
  uint32_t magic;
  uint32_t signalled;
  ThreadState* waiter;
  uint64_t unused[2];
};
static_assert(sizeof(EventState) <= sizeof(nVQKIX100_tSingleUseEvent));

HostSpinLock* spinLockOf(void* lock, const char* what) {
  auto* l = static_cast<HostSpinLock*>(lock);
  if (l == nullptr || l->magic != kSpinLockMagic) {
    host::reportViolation(std::string(what) + " of something that is no spin lock");
    return nullptr;
  }
  return l;
}

HostMutex* mutexOf(void* mutex, const char* what) {
  auto* m = static_cast<HostMutex*>(mutex);
  if (m == nullptr || m->magic != kMutexMagic) {
    host::reportViolation(std::string(what) + " of something that is no mutex");
    return nullptr;
  }
  return m;
}

void acquireSpin(HostSpinLock* l, ThreadState* me, LockFlavour flavour) {
  switchPoint();
  // Needs no lock: only the calling thread ever stores its own pointer here, so a match cannot be
  // out of date.
  if (l->holder.load() == me) {
    // Would spin for ever on real hardware.
    host::reportViolation("spin lock acquired again by its holder");
    std::fprintf(stderr, "host: spin lock acquired again by its holder: deadlock\n");
    std::abort();
  }
  // Noted before the lock is taken, so the attempt is on record even if the thread then has to
  // wait.
  noteLockAcquire(l->cls, l, flavour);
  l->lock.lock();
  l->holder.store(me);
  ++spinLocksHeldRef();
  // Counts spin locks taken at level 2 or above. It balances only if the matching release also
  // runs at level 2 or above.
  if (host::executionLevel() >= 2) host::detail::interruptLevelSpinLocks().fetch_add(1);
}

bool releaseSpin(HostSpinLock* l, ThreadState* me) {
  switchPoint();
  if (l->holder.load() != me) {
    host::reportViolation("releasing a spin lock the thread does not hold");
    return false;
  }
  // Must come before the unlock. Afterwards another thread may already have stored itself as
  // holder, and this store would wipe that out.
  l->holder.store(nullptr);
  noteLockRelease(l);
  --spinLocksHeldRef();
  if (host::executionLevel() >= 2) host::detail::interruptLevelSpinLocks().fetch_sub(1);
  l->lock.unlock();
  return true;
}

EventState* eventOf(nVQKIX100_tSingleUseEvent* event, const char* what) {
  auto* e = reinterpret_cast<EventState*>(event);
  if (e == nullptr || e->magic != kEventMagic) {
    host::reportViolation(std::string(what) + " of an event that was not initialised");
    return nullptr;
  }
  return e;
}

// Returns 0 once the event is signalled, otherwise an error code. A signal is never reset here, so
// waiting on an event that is already signalled returns at once without blocking.
int32_t waitEventQuietly(nVQKIX100_tSingleUseEvent* event, bool interruptible, bool timed,
                  uint32_t timeoutUs, nVQKIX100_tTimeoutContext* context) {
  checkMayBlock("waiting on an event");
  ThreadState* me = self();
  SchedulerLock lock;
  EventState* e = eventOf(event, "waiting");
  if (e == nullptr) return kKixInvalid;
  if (e->waiter != nullptr && e->waiter != me) {
    host::reportViolation("two threads wait on one single-use event");
    return kKixInvalid;
  }
  // Microseconds become nanoseconds. The cast comes first because the product can exceed 32 bits:
  // 5,000,000 us is 5,000,000,000 ns, above the 32-bit limit of 4,294,967,295.
  const uint64_t deadline = nowLocked() + static_cast<uint64_t>(timeoutUs) * 1000;
  while (e->signalled == 0) {
    e->waiter = me;
    const WakeReason reason = blockLocked(lock, me, timed ? "timed event wait" : "event wait",
                                          timed, deadline, interruptible);
    // Cleared after each wake, so a signal sent from the timeout callback below finds no waiter
    // and does not try to wake a thread that is not blocked. The loop condition then sees the
    // signal.
    e->waiter = nullptr;
    // An interrupt that woke the thread wins over a signal that came later.
    if (reason == WakeReason::kInterrupted) return kKixInterrupted;
    // A signal that is set by the time the thread resumes wins over a timeout, so the wait
    // succeeds and the callback is not run.
    if (e->signalled != 0) break;
    if (reason == WakeReason::kTimedOut) {
      if (context == nullptr || context->callback == nullptr) return kKixTimedOut;
      // The callback takes the object's spin lock and may signal this very
      // event: it runs outside the scheduler, and the wait then lasts until
      // the event is signalled.
      timed = false;
      lock.outside([context] { context->callback(context->object, context->waiter); });
    }
  }
  return 0;
}

// A signalled wait is ordered after the signal, as the kernel promises.
int32_t waitEvent(nVQKIX100_tSingleUseEvent* event, bool interruptible, bool timed,
                  uint32_t timeoutUs, nVQKIX100_tTimeoutContext* context) {
  switchPoint();
  const int32_t result = waitEventQuietly(event, interruptible, timed, timeoutUs, context);
  // Pairs with the syncRelease in nVQKIX100_releaseSingleUseEvent. A wait that timed out or was
  // interrupted saw no signal and so gets no ordering.
  if (result == 0) syncAcquire(event);
  return result;
}

}  // namespace

namespace {
// One slot for each watched call: a second hook on the same call replaces the first, and
// destroying either one empties the slot.
std::atomic<void (*)(void*, void*)> gHooks[host::kWatchedCallCount];
std::atomic<void*> gHookContexts[host::kWatchedCallCount];

void runHook(host::WatchedCall call, void* object) {
  const int i = static_cast<int>(call);
  if (auto hook = gHooks[i].load()) hook(object, gHookContexts[i].load());
}
}  // namespace

host::KernelCallHook::KernelCallHook(WatchedCall call, void (*hook)(void*, void*), void* context)
    : call_(static_cast<int>(call)) {
  // The context is stored first, because runHook loads the hook first: a thread that sees the new
  // hook then also finds its context.
  gHookContexts[call_].store(context);
  gHooks[call_].store(hook);
}

host::KernelCallHook::~KernelCallHook() {
  gHooks[call_].store(nullptr);
  gHookContexts[call_].store(nullptr);
}

int host::spinLocksHeldByCaller() { return spinLocksHeldRef(); }

int host::mutexesHeldByCaller() { return tMutexesHeld; }

bool host::spinLockHeldByCaller(void* lock) {
  HostSpinLock* l = spinLockOf(lock, "asking about");
  return l != nullptr && l->holder.load() == self();
}

extern "C" {

void* nVQKIX100_createSpinLock(void) {
  if (quietly([] { return host::shouldFail(host::fault::kSpinLock); })) return nullptr;
  // Comes from the process's operator new, so it does not count among the live kernel blocks.
  auto* l = new (std::nothrow) HostSpinLock;
  if (l != nullptr) l->cls = lockClassOfCreation();
  return l;
}

void nVQKIX100_destroySpinLock(void* lock) {
  if (lock == nullptr) return;
  HostSpinLock* l = spinLockOf(lock, "destroying");
  if (l == nullptr) return;
  if (l->holder.load() != nullptr) {
    host::reportViolation("destroying a held spin lock");
    return;   // leaked rather than freed under its holder
  }
  l->magic = 0;
  delete l;
}

uint64_t nVQKIX110_acquireSpinLockInterrupt(void* lock) {
  ThreadState* me = self();
  HostSpinLock* l = spinLockOf(lock, "acquiring");
  if (l == nullptr) return 0;
  acquireSpin(l, me, LockFlavour::kSpinInterrupt);
  return kSavedStateTag | static_cast<uint64_t>(host::executionLevel());
}

void nVQKIX110_releaseSpinLockInterrupt(void* lock, uint64_t savedState) {
  ThreadState* me = self();
  HostSpinLock* l = spinLockOf(lock, "releasing");
  if (l == nullptr) return;
  // A wrong state is only reported; the lock is still released if the caller holds it.
  if ((savedState & ~0xffull) != kSavedStateTag) {
    host::reportViolation("spin lock released with a saved state its acquire did not return");
  }
  releaseSpin(l, me);
}

void nVQKIX100_acquireSpinLockDPC(void* lock) {
  ThreadState* me = self();
  HostSpinLock* l = spinLockOf(lock, "acquiring");
  if (l != nullptr) acquireSpin(l, me, LockFlavour::kSpinDpc);
}

void nVQKIX100_releaseSpinLockDPC(void* lock) {
  ThreadState* me = self();
  HostSpinLock* l = spinLockOf(lock, "releasing");
  if (l != nullptr) releaseSpin(l, me);
}

void* nVQKIX150_createMutex(void) {
  if (quietly([] { return host::shouldFail(host::fault::kMutex); })) return nullptr;
  auto* m = new (std::nothrow) HostMutex;
  if (m != nullptr) m->cls = lockClassOfCreation();
  return m;
}

void nVQKIX150_acquireMutex(void* mutex) {
  checkMayBlock("acquiring a mutex");
  switchPoint();
  ThreadState* me = self();
  {
    SchedulerLock lock;
    HostMutex* m = mutexOf(mutex, "acquiring");
    if (m == nullptr) return;
    checkInBubbleLocked(me, "acquiring a kernel mutex");
    if (m->owner == me) {
      host::reportViolation("kernel mutex acquired again by its owner (it is not recursive)");
      std::fprintf(stderr, "host: kernel mutex acquired again by its owner: deadlock\n");
      std::abort();
    }
    noteLockAcquire(m->cls, m, LockFlavour::kMutex);
    if (m->owner == nullptr) {
      m->owner = me;
    } else {
      m->waiters.push_back(me);
      // Neither timed nor interruptible: the thread stays queued until a releaser makes it the
      // owner.
      blockLocked(lock, me, "kernel mutex", false, 0, false);
      // The releaser handed the mutex over before waking this thread.
    }
    if (m->owner == me) ++tMutexesHeld;
  }
  syncAcquire(mutex);   // outside the quiet section, or it would not count
}

void nVQKIX150_releaseMutex(void* mutex) {
  switchPoint();
  // The hook runs while the mutex is still held and before SchedulerLock is taken.
  runHook(host::WatchedCall::kReleaseMutex, mutex);
  ThreadState* me = self();
  // Has to precede the hand-over, so that the next owner's syncAcquire finds it already done.
  syncRelease(mutex);
  SchedulerLock lock;
  HostMutex* m = mutexOf(mutex, "releasing");
  if (m == nullptr) return;
  if (m->owner != me) {
    host::reportViolation("releasing a kernel mutex the thread does not hold");
    return;
  }
  noteLockRelease(m);
  --tMutexesHeld;
  if (m->waiters.empty()) {
    m->owner = nullptr;
    return;
  }
  // The oldest waiter becomes owner before it runs. If A releases while B and C wait, B owns the
  // mutex at once, and a thread D arriving before B resumes queues behind C.
  m->owner = m->waiters.front();
  m->waiters.pop_front();
  wakeLocked(m->owner, WakeReason::kSignalled);
}

void nVQKIX150_destroyMutex(void* mutex) {
  if (mutex == nullptr) return;
  SchedulerLock lock;
  HostMutex* m = mutexOf(mutex, "destroying");
  if (m == nullptr) return;
  // Covers waiting threads too, since a mutex with waiters always has an owner. A held mutex is
  // left intact.
  if (m->owner != nullptr) {
    host::reportViolation("destroying a held kernel mutex");
    return;
  }
  m->magic = 0;
  lock.unlock();
  delete m;
}

int32_t nVQKIX100_initializeSingleUseEvent(nVQKIX100_tSingleUseEvent* event) {
  if (event == nullptr) return kKixInvalid;
  if (quietly([] { return host::shouldFail(host::fault::kEvent); })) return kKixNoMemory;
  SchedulerLock lock;
  auto* e = reinterpret_cast<EventState*>(event);
  *e = EventState{kEventMagic, 0, nullptr, {0, 0}};
  return 0;
}

void nVQKIX100_releaseSingleUseEvent(nVQKIX100_tSingleUseEvent* event) {
  switchPoint();
  // Runs before the event is signalled, as does syncRelease; once signalled, the waiting thread
  // may return.
  runHook(host::WatchedCall::kReleaseSingleUseEvent, event);
  ThreadState* me = self();
  syncRelease(event);
  SchedulerLock lock;
  EventState* e = eventOf(event, "releasing");
  if (e == nullptr) return;
  checkInBubbleLocked(me, "signalling an event");
  // The signal is kept in the event, so a release that comes before the wait is not lost.
  e->signalled = 1;
  if (e->waiter != nullptr) {
    wakeLocked(e->waiter, WakeReason::kSignalled);
  } else {
    noteChange();
  }
}

int32_t nVQKIX100_waitForSingleUseEvent(nVQKIX100_tSingleUseEvent* event) {
  return waitEvent(event, false, false, 0, nullptr);
}

int32_t nVQKIX100_waitForSingleUseEventInterruptible(nVQKIX100_tSingleUseEvent* event) {
  return waitEvent(event, true, false, 0, nullptr);
}

// The timeout is in microseconds. Without a context or callback it ends the wait with -51400; with
// one, the callback runs once and the wait goes on without a limit.
int32_t nVQKIX100_waitForSingleUseEventTimeout(nVQKIX100_tSingleUseEvent* event,
                                               uint32_t timeout,
                                               nVQKIX100_tTimeoutContext* context) {
  return waitEvent(event, false, true, timeout, context);
}

// An interrupt also ends the untimed wait that follows the callback, since only the time limit is
// dropped there.
int32_t nVQKIX100_waitForSingleUseEventTimeoutInterruptible(
    nVQKIX100_tSingleUseEvent* event, uint32_t timeout, nVQKIX100_tTimeoutContext* context) {
  return waitEvent(event, true, true, timeout, context);
}

}  // extern "C"
