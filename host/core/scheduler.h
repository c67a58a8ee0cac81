// The stand-in kernel's one clock and the scheduler every blocking call of
// the kernel layer goes through (internal to host/). The model is described
// in host/include/host/time.h.
//
// Host-internal threads (an interrupt thread, the bus services' workers)
// join the bubble like any kernel thread when created through
// newKernelThreadLocked while simulated time is on; one created with
// hostInternal = true before that joins it when simulated time is turned on
// and is not reported as left over when it ends. Such a thread must block
// through blockLocked (or a VisibleLock), never on a plain std primitive,
// or the clock cannot tell it from a running thread. Take the scheduler
// mutex through SchedulerLock (a quiet section, quiet.h), and where a
// hand-off is a promise of the platform (an interrupt delivered after the
// device's writes, a DPC run after it was queued) pair syncRelease before
// the wake with syncAcquire on the woken thread, outside the section.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "quiet.h"

namespace host {
namespace detail {

enum class WakeReason { kSignalled, kTimedOut, kInterrupted };

class VisibleLock;

// Order of the scheduler's timer queue: deadline, then when the wait or the
// event was made (simulated time), then the maker's thread id (0 for model
// events scheduled inside a model event), then the order of making.
struct TimerKey {
  uint64_t atNs;
  uint64_t arrivalNs;
  uint64_t owner;
  uint64_t sequence;
  bool operator<(const TimerKey& o) const {
    if (atNs != o.atNs) return atNs < o.atNs;
    if (arrivalNs != o.arrivalNs) return arrivalNs < o.arrivalNs;
    if (owner != o.owner) return owner < o.owner;
    return sequence < o.sequence;
  }
};

struct ThreadState;
struct TimerEntry {
  ThreadState* thread = nullptr;   // a timed wait, or null for a model event
  uint64_t eventId = 0;
  std::function<void()> fn;
};
using TimerQueue = std::map<TimerKey, TimerEntry>;

struct ThreadState {
  uint64_t id = 0;
  std::string name;
  bool kernelThread = false;
  bool hostInternal = false;
  std::atomic<bool> inBubble{false};   // written under the scheduler mutex
  bool finished = false;
  uint64_t reportedOutsideIn = 0;   // simulated-time scope it was reported in
  // Spinning: where the current run of time-costing reads began.
  uint64_t spinStartNs = 0;
  uint64_t spinChanges = ~0ull;
  // Blocking state, guarded by the scheduler mutex.
  std::condition_variable cv;
  bool blocked = false;
  bool woken = false;
  bool interruptible = false;
  bool interruptPending = false;
  bool settling = false;
  bool hasDeadline = false;
  bool clockWait = false;   // blocked only to let time pass for a read
  WakeReason reason = WakeReason::kSignalled;
  const char* blockedOn = "";
  const VisibleLock* waitingFor = nullptr;
  TimerQueue::iterator timer;
  // What the thread waits for where the scheduler cannot see it (read by
  // the watchdog).
  std::atomic<const char*> invisibleWait{nullptr};
};

std::mutex& schedulerMutex();

// Holds the scheduler mutex; a quiet section (quiet.h): the scheduler's own
// hand-offs are no synchronisation of the threads it runs.
class SchedulerLock : private Quiet, public std::unique_lock<std::mutex> {
 public:
  SchedulerLock() : Quiet(), std::unique_lock<std::mutex>(schedulerMutex()) {}
  // Runs fn with the scheduler unlocked and visible to ThreadSanitizer
  // (driver code called from inside a scheduler section).
  template <class Fn>
  void outside(Fn&& fn) {
    unlock();
    quietEnd();
    fn();
    quietBegin();
    lock();
  }
};
// The calling thread's state (created on first use for threads the kernel
// layer did not create).
ThreadState* self();
uint64_t handleOf(const ThreadState* thread);

// Clock.
bool simulated();
uint64_t nowLocked();      // ns; scheduler mutex held
// A read of the clock or of a register by the calling thread: lets simulated
// time pass by one step (see time.h) and returns the clock.
uint64_t chargeRead(const char* what);
// Something a spinner could be waiting for changed (a register write, a signal).
void noteChange();
// Reports a thread outside the bubble using the kernel layer while simulated
// time is on (once per thread and scope). Scheduler mutex held.
void checkInBubbleLocked(ThreadState* thread, const char* what);
void checkInBubble(const char* what);

// Blocks the caller until woken (or until the absolute deadline in clock ns
// passes, or an interruptible wait is interrupted). Scheduler mutex held.
WakeReason blockLocked(std::unique_lock<std::mutex>& lock, ThreadState* thread,
                       const char* what, bool hasDeadline, uint64_t deadlineNs,
                       bool interruptible);
// Wakes a blocked thread; it counts as running from here on.
void wakeLocked(ThreadState* thread, WakeReason reason);

// Kernel threads.
ThreadState* newKernelThreadLocked(const char* name, bool hostInternal = false);
void adoptKernelThread(ThreadState* thread);             // on the new thread
// Leaves the bubble; may run due model events, hence the lock.
void finishKernelThread(std::unique_lock<std::mutex>& lock, ThreadState* thread);
void forgetKernelThreadLocked(ThreadState* thread);      // after join

// Execution-level and spin-lock books of the calling thread.
int& executionLevelRef();
int& spinLocksHeldRef();
// Depth of register-window hooks running on the calling thread.
int& hookDepthRef();
// Reports a violation when the caller may not block here.
void checkMayBlock(const char* what);
// True on the thread running a model event.
bool inModelEvent();

// A kernel-layer call where a bubble thread may stand aside while a seeded
// schedule lives (host/schedule.h); one relaxed load otherwise. Called
// before the call does anything, outside every host section.
extern std::atomic<bool> gScheduleArmed;
void switchPointSlow();
inline void switchPoint() {
  if (gScheduleArmed.load(std::memory_order_relaxed)) switchPointSlow();
}

// A lock whose waiters the scheduler sees as blocked (spin locks, the bus
// services' locks): time moves on while they wait, a deadlock through it is
// reported, and it is handed over in arrival order.
class VisibleLock {
 public:
  explicit VisibleLock(const char* what) : what_(what) {}
  void lock();
  void unlock();
  bool try_lock();
  // Held by the calling thread.
  bool heldBySelf() const;
  bool held() const;
  const char* what() const { return what_; }
  const ThreadState* ownerLocked() const { return owner_; }

 private:
  const char* what_;
  ThreadState* owner_ = nullptr;   // scheduler mutex guards owner and waiters
  std::deque<ThreadState*> waiters_;
};

// Marks the calling thread as waiting where the scheduler cannot see it,
// for the watchdog's listing.
class InvisibleWait {
 public:
  explicit InvisibleWait(const char* what);
  ~InvisibleWait();
  InvisibleWait(const InvisibleWait&) = delete;
  InvisibleWait& operator=(const InvisibleWait&) = delete;

 private:
  ThreadState* thread_;
  const char* saved_;
};

}  // namespace detail
}  // namespace host
