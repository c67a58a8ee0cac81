#include "scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <vector>

#include "host/modelEvents.h"
#include "host/faults.h"
#include "host/threads.h"
#include "host/time.h"
#include "host/violations.h"

namespace host {
namespace detail {
namespace {

// The mutex guards the plain fields; some atomics are also read without it. Both events and
// ThreadState::timer hold iterators into timers, which works because a std::map keeps them valid
// while other entries come and go. An entry and the iterator to it must therefore be dropped
// together.
struct Scheduler {
  std::mutex mutex;
  std::atomic<bool> simulated{false};
  uint64_t simNow = kSimulatedStartNs;
  uint64_t bubbleSize = 0;
  uint64_t running = 0;   // bubble threads not blocked (and a model event being run)
  TimerQueue timers;      // timed waits and model events
  std::unordered_map<ModelEventId, TimerQueue::iterator> events;
  std::vector<ThreadState*> settlers;
  std::map<uint64_t, ThreadState*> live;   // by id, for listings in creation order
  uint64_t nextId = 1;
  uint64_t nextSequence = 1;
  // Starts at 0 and is raised before a scope begins, so a thread's default reportedOutsideIn of 0
  // never matches a live scope.
  uint64_t scope = 0;                      // count of simulated-time scopes
  std::atomic<uint64_t> changes{0};        // what a spinner may wait for
  std::atomic<uint64_t> activity{0};       // any kernel-layer progress, for the watchdog
  // The all-ones value makes the first SimulatedTime take the default; 0 means no watchdog.
  std::atomic<uint64_t> watchdogNs{~0ull};   // not yet set
  // The watchdog runs while simulated time is on.
  std::thread watchdog;
  std::mutex watchdogMutex;
  std::condition_variable watchdogCv;
  bool watchdogStop = false;
  char timeline = 0;   // the address settle() synchronises on
};

// Never destroyed: kernel threads may outlive static destruction.
Scheduler& sched() {
  static Scheduler* s = new Scheduler;
  return *s;
}

// Uses the steady clock's own epoch, so blockLocked can turn a deadline on this scale back into a
// steady_clock time point.
uint64_t realNowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Ids only grow, which is what puts the live map in creation order. The timer starts at end(), the
// mark for having no queue entry.
ThreadState* newStateLocked(const char* name, bool kernelThread) {
  Scheduler& s = sched();
  auto* t = new ThreadState;
  t->id = s.nextId++;
  t->name = name != nullptr ? name : "";
  t->kernelThread = kernelThread;
  t->timer = s.timers.end();
  s.live[t->id] = t;
  return t;
}

// Owns the state of a thread the kernel layer did not create.
struct ForeignHolder {
  ThreadState* owned = nullptr;
  // Runs when the foreign thread exits. The state leaves the live map before it is freed, so no
  // listing or handle search can reach it afterwards.
  ~ForeignHolder() {
    if (owned == nullptr) return;
    SchedulerLock lock;
    sched().live.erase(owned->id);
    delete owned;
  }
};

thread_local ThreadState* tSelf = nullptr;
thread_local ForeignHolder tForeign;
thread_local int tLevel = 0;
thread_local int tSpinLocksHeld = 0;
thread_local bool tInModelEvent = false;
thread_local int tHookDepth = 0;

std::string describeLocked(const ThreadState* t) {
  std::string out = "thread " + std::to_string(t->id) + " \"" + t->name + "\"";
  if (!t->kernelThread) out += " (not a kernel thread)";
  return out;
}

void listThreadsLocked(bool blockedOnly) {
  for (const auto& [id, t] : sched().live) {
    if (t->finished) continue;
    if (blockedOnly && !(t->inBubble && t->blocked)) continue;
    std::string line = "  " + describeLocked(t);
    if (t->blocked) {
      line += std::string(" blocked on ") + t->blockedOn;
      // The owner is read here under the scheduler mutex, the same mutex that guards a
      // VisibleLock's owner, so the chain of holders in a deadlock listing is consistent.
      if (t->waitingFor != nullptr && t->waitingFor->ownerLocked() != nullptr) {
        line += " held by " + describeLocked(t->waitingFor->ownerLocked());
      }
    } else if (const char* w = t->invisibleWait.load(std::memory_order_relaxed)) {
      line += std::string(" waits where the scheduler cannot see it: ") + w;
    } else {
      line += " counts as running";
    }
    if (!t->inBubble) line += " (outside the bubble)";
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

[[noreturn]] void abortListingLocked(const std::string& why, bool blockedOnly) {
  std::fprintf(stderr, "host: %s (clock %llu ns). %s:\n", why.c_str(),
               static_cast<unsigned long long>(sched().simNow),
               blockedOnly ? "Blocked threads" : "Threads");
  listThreadsLocked(blockedOnly);
  std::fflush(stderr);
  std::abort();
}

[[noreturn]] void deadlockLocked() {
  abortListingLocked(
      "deadlock in simulated time: every thread is blocked and no deadline is pending", true);
}

// What a thread did before it blocked or ended is ordered before a later
// settle() of the test thread (and before nothing else). Called in a quiet
// section.
void releaseTimelineLocked() {
  // The release has to be visible to ThreadSanitizer, so the quiet section is opened for this one
  // call. The scheduler mutex itself stays held.
  quietEnd();
  syncRelease(&sched().timeline);
  quietBegin();
}

// Tells whether a thread the clock does not count could still wake someone. A foreign thread
// matters only once it was reported in this scope, since that shows it uses the kernel layer; a
// kernel thread outside the bubble counts without a report.
bool outsiderRunningLocked() {
  Scheduler& s = sched();
  for (const auto& [id, t] : s.live) {
    if (!t->inBubble && !t->finished && !t->blocked &&
        (t->kernelThread || t->reportedOutsideIn == s.scope)) {
      return true;
    }
  }
  return false;
}

// Model events run with the clock standing at their time, outside every
// kernel context of the thread that happens to run them.
struct ModelEventScope {
  host::HostWork hostWork;   // a model's work: not the driver's fault points
  int level = tLevel;
  int spins = tSpinLocksHeld;
  int hooks = tHookDepth;
  // The member initialisers have already saved the caller's level, spin locks and hook depth when
  // this body clears them.
  ModelEventScope() {
    tInModelEvent = true;
    tLevel = 0;
    tSpinLocksHeld = 0;
    tHookDepth = 0;
  }
  ~ModelEventScope() {
    tInModelEvent = false;
    tLevel = level;
    tSpinLocksHeld = spins;
    tHookDepth = hooks;
  }
};

void runEventLocked(std::unique_lock<std::mutex>& lock, TimerQueue::iterator it) {
  Scheduler& s = sched();
  // The function is moved out first because it lives in the entry erased below. With both entries
  // gone before the unlock, cancelling an event that is already running returns false.
  std::function<void()> fn = std::move(it->second.fn);
  s.events.erase(it->second.eventId);
  s.timers.erase(it);
  ++s.running;   // the clock stands still while the event runs
  s.changes.fetch_add(1, std::memory_order_relaxed);
  s.activity.fetch_add(1, std::memory_order_relaxed);
  // The event may call back into functions that take the scheduler mutex, which is not recursive.
  lock.unlock();
  {
    ModelEventScope scope;
    fn();
  }
  lock.lock();
  --s.running;
}

// Called whenever a bubble thread stopped running. Due entries of the timer
// queue are served one at a time: the next is taken only when everything the
// previous one woke has blocked again.
void checkProgressLocked(std::unique_lock<std::mutex>& lock) {
  // The loop goes on while nothing in the bubble runs. Example: two sleepers are due at 1500 and
  // the clock is at 1000. The first is woken at 1500, running becomes 1 and the loop ends; when
  // that thread blocks again the second is woken, with the clock still at 1500. An event that
  // wakes nobody lets the loop take the next entry at once.
  Scheduler& s = sched();
  while (s.simulated && s.running == 0 && s.bubbleSize > 0) {
    // Settlers come before timers, so settle() returns before the clock moves on to the next
    // deadline.
    if (!s.settlers.empty()) {
      // A copy, because wakeLocked removes each thread from s.settlers while this loop runs.
      const std::vector<ThreadState*> settlers = s.settlers;
      for (ThreadState* t : settlers) wakeLocked(t, WakeReason::kSignalled);
      return;
    }
    if (s.timers.empty()) {
      // A thread outside the bubble (reported) may still end the wait.
      if (outsiderRunningLocked()) return;
      deadlockLocked();
    }
    auto first = s.timers.begin();
    // The maximum keeps the clock from stepping back to an entry that is already overdue.
    s.simNow = std::max(s.simNow, first->first.atNs);
    if (first->second.thread != nullptr) {
      wakeLocked(first->second.thread, WakeReason::kTimedOut);
    } else {
      runEventLocked(lock, first);
    }
  }
}

[[noreturn]] void watchdogFireLocked(double seconds) {
  char why[160];
  std::snprintf(why, sizeof why,
                "watchdog: simulated time has not moved for %.1f s of real time while threads "
                "count as running",
                seconds);
  abortListingLocked(why, false);
}

// A plain thread outside the kernel layer: it never touches the bubble.
void watchdogMain() {
  Scheduler& s = sched();
  // No real count is expected to match this value, so the first pass records a baseline instead of
  // measuring from nothing.
  uint64_t lastActivity = ~0ull;
  uint64_t lastNow = 0;
  uint64_t quietSince = realNowNs();
  for (;;) {
    {
      std::unique_lock<std::mutex> wait(s.watchdogMutex);
      // Looks about every 50 ms, but returns as soon as the end of simulated time sets the stop
      // flag.
      if (s.watchdogCv.wait_for(wait, std::chrono::milliseconds(50),
                                [&s] { return s.watchdogStop; })) {
        return;
      }
    }
    SchedulerLock lock;
    const uint64_t activity = s.activity.load(std::memory_order_relaxed);
    const uint64_t real = realNowNs();
    // Each of these restarts the quiet period. Only an unbroken stretch with simulated time on, a
    // thread counted as running, and neither activity nor clock moving adds up to the limit.
    if (!s.simulated || s.running == 0 || activity != lastActivity || s.simNow != lastNow) {
      lastActivity = activity;
      lastNow = s.simNow;
      quietSince = real;
      continue;
    }
    const uint64_t limit = s.watchdogNs.load(std::memory_order_relaxed);
    if (limit != 0 && real - quietSince >= limit) watchdogFireLocked(static_cast<double>(limit) / 1e9);
  }
}

uint64_t defaultWatchdogNs() {
  if (const char* env = std::getenv("VQ_WATCHDOG_SECONDS")) {
    // Fractions work: "0.5" gives 500000000 ns. Text that does not start with a number reads as 0,
    // which leaves the watchdog off.
    return static_cast<uint64_t>(std::strtod(env, nullptr) * 1e9);
  }
  return kWatchdogSeconds * 1000000000ull;
}

}  // namespace

std::mutex& schedulerMutex() { return sched().mutex; }

// The first call on a foreign thread takes the scheduler mutex, so callers fetch self() before
// they open a SchedulerLock. Handing the new state to tForeign frees it at thread exit; adopted
// kernel threads already have tSelf set and never get here.
ThreadState* self() {
  if (tSelf == nullptr) {
    SchedulerLock lock;
    tSelf = newStateLocked("", false);
    tForeign.owned = tSelf;
  }
  return tSelf;
}

uint64_t handleOf(const ThreadState* thread) { return reinterpret_cast<uintptr_t>(thread); }

bool simulated() { return sched().simulated.load(std::memory_order_acquire); }

uint64_t nowLocked() { return simulated() ? sched().simNow : realNowNs(); }

bool inModelEvent() { return tInModelEvent; }

void noteChange() {
  Scheduler& s = sched();
  s.changes.fetch_add(1, std::memory_order_relaxed);
  s.activity.fetch_add(1, std::memory_order_relaxed);
}

void checkInBubbleLocked(ThreadState* t, const char* what) {
  Scheduler& s = sched();
  // The scope number limits the report to one per thread and scope. Setting it also makes
  // outsiderRunningLocked count a foreign thread from now on.
  if (!s.simulated || t->inBubble || tInModelEvent || t->reportedOutsideIn == s.scope) return;
  t->reportedOutsideIn = s.scope;
  reportViolation(std::string(what) + " by a thread outside simulated time's bubble: " +
                  describeLocked(t) +
                  (t->kernelThread ? " was created before simulated time was turned on"
                                   : " was not created by the kernel layer"));
}

void checkInBubble(const char* what) {
  if (!simulated() || tInModelEvent) return;
  ThreadState* t = self();
  if (t->inBubble.load(std::memory_order_relaxed)) return;   // the common case, without the lock
  SchedulerLock lock;
  checkInBubbleLocked(t, what);
}

// Each read costs simulated time, so a loop polling a register or the clock reaches its timeout.
// The step is kQuantumNs at first; once the thread has spun for kSpinSteadyNs with no change
// noted, it becomes the time spun divided by kSpinGrowth, so long polls need fewer reads.
uint64_t chargeRead(const char* what) {
  Scheduler& s = sched();
  if (!simulated()) return realNowNs();
  ThreadState* me = self();
  SchedulerLock lock;
  // Simulated time may have ended between the unlocked test above and taking the mutex.
  if (!s.simulated) return realNowNs();
  if (tInModelEvent) return s.simNow;
  checkInBubbleLocked(me, what);
  if (!me->inBubble) return s.simNow;
  s.activity.fetch_add(1, std::memory_order_relaxed);
  const uint64_t changes = s.changes.load(std::memory_order_relaxed);
  // Something changed since this thread's last read, so its spin is measured afresh from the
  // current clock.
  if (me->spinChanges != changes) {
    me->spinChanges = changes;
    me->spinStartNs = s.simNow;
  }
  const uint64_t spun = s.simNow - me->spinStartNs;
  uint64_t target = s.simNow + (spun < kSpinSteadyNs ? kQuantumNs : spun / kSpinGrowth);
  const bool pending = !s.timers.empty();
  if (pending && s.timers.begin()->first.atNs > s.simNow) {
    target = std::min(target, s.timers.begin()->first.atNs);   // land on it, never past it
  }
  // With running at 1 the caller is the only one. Example: at clock 100 with a target of 200 and
  // an entry at 150, the target becomes 150; the entry is not later than that, so the caller
  // blocks until 150 and the queue order decides who goes first. An entry already due also forces
  // the blocking path.
  if (s.running == 1 && s.settlers.empty() && (!pending || s.timers.begin()->first.atNs > target)) {
    s.simNow = target;   // alone and nothing due before the step: no hand-over needed
    return target;
  }
  // Tells wakeLocked that only time passed. Otherwise every clock wait would count as a change and
  // the spin would restart at each read.
  me->clockWait = true;
  blockLocked(lock, me, what, true, target, false);
  return s.simNow;
}

void wakeLocked(ThreadState* t, WakeReason reason) {
  Scheduler& s = sched();
  // A thread that is not blocked is left alone, so a second wake cannot raise the running count
  // twice or replace the first reason.
  if (!t->blocked) return;
  t->blocked = false;
  t->woken = true;
  t->reason = reason;
  // Removing the entry keeps a thread that was signalled early from being timed out by its old
  // deadline.
  if (t->hasDeadline && t->timer != s.timers.end()) {
    s.timers.erase(t->timer);
    t->timer = s.timers.end();
  }
  if (t->settling) {
    t->settling = false;
    s.settlers.erase(std::find(s.settlers.begin(), s.settlers.end(), t));
  }
  if (!t->clockWait) s.changes.fetch_add(1, std::memory_order_relaxed);
  t->clockWait = false;
  s.activity.fetch_add(1, std::memory_order_relaxed);
  // The waker counts the thread as running here, not the thread itself when it resumes. The clock
  // therefore cannot move between the notify and the moment the thread really runs.
  if (t->inBubble) ++s.running;
  t->cv.notify_one();
}

WakeReason blockLocked(std::unique_lock<std::mutex>& lock, ThreadState* t, const char* what,
                       bool hasDeadline, uint64_t deadlineNs, bool interruptible) {
  Scheduler& s = sched();
  // Nothing has been queued or counted yet, so a model event gets a report and an immediate
  // timeout instead of a wait.
  if (tInModelEvent) {
    t->clockWait = false;
    reportViolation(std::string("a model event blocks (") + what + "): events take no time");
    return WakeReason::kTimedOut;
  }
  checkInBubbleLocked(t, what);
  // An interrupt that arrived earlier is used up here, and it wins over a deadline that has also
  // passed.
  if (interruptible && t->interruptPending) {
    t->interruptPending = false;
    t->clockWait = false;
    return WakeReason::kInterrupted;
  }
  const bool sim = simulated();
  if (hasDeadline && deadlineNs <= nowLocked()) {
    t->clockWait = false;
    return WakeReason::kTimedOut;
  }
  // The blocking state must be complete before checkProgressLocked runs, because that call may
  // pick this very thread to wake.
  t->blocked = true;
  t->woken = false;
  t->interruptible = interruptible;
  t->blockedOn = what;
  t->hasDeadline = hasDeadline;
  t->timer = s.timers.end();
  if (sim && hasDeadline) {
    // The sequence number makes the key unique, so emplace always inserts.
    const TimerKey key{deadlineNs, s.simNow, t->id, s.nextSequence++};
    t->timer = s.timers.emplace(key, TimerEntry{t, 0, {}}).first;
  }
  s.activity.fetch_add(1, std::memory_order_relaxed);
  releaseTimelineLocked();
  if (t->inBubble) --s.running;
  if (sim) {
    // The last thread to block moves the clock itself. If its own entry is first, woken is already
    // true and the wait below returns without sleeping.
    checkProgressLocked(lock);
    t->cv.wait(lock, [t] { return t->woken; });
  } else if (hasDeadline) {
    const auto until = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(deadlineNs)));
    // Spurious wake-ups go round again. On a real timeout the thread calls wakeLocked on itself,
    // so its state and the counts are kept in the same way as for any other wake.
    while (!t->woken) {
      if (t->cv.wait_until(lock, until) == std::cv_status::timeout && !t->woken) {
        wakeLocked(t, WakeReason::kTimedOut);
      }
    }
  } else {
    t->cv.wait(lock, [t] { return t->woken; });
  }
  t->interruptible = false;
  t->blockedOn = "";
  t->waitingFor = nullptr;
  return t->reason;
}

// The new thread counts as running from its creation, before it has executed anything, so
// simulated time cannot pass while the system is still starting it.
ThreadState* newKernelThreadLocked(const char* name, bool hostInternal) {
  Scheduler& s = sched();
  ThreadState* t = newStateLocked(name, true);
  t->hostInternal = hostInternal;
  s.changes.fetch_add(1, std::memory_order_relaxed);
  if (s.simulated) {
    t->inBubble = true;
    ++s.bubbleSize;
    ++s.running;
  }
  return t;
}

// Must come before the thread's first self(), which would otherwise create a second, foreign state
// for it.
void adoptKernelThread(ThreadState* thread) { tSelf = thread; }

// Ending takes a thread out of both counts and, like blocking, may make the caller the one that
// moves the clock. It is marked finished first so that a deadlock listing leaves it out.
void finishKernelThread(std::unique_lock<std::mutex>& lock, ThreadState* t) {
  Scheduler& s = sched();
  releaseTimelineLocked();
  t->finished = true;
  s.changes.fetch_add(1, std::memory_order_relaxed);
  if (t->inBubble) {
    t->inBubble = false;
    --s.bubbleSize;
    --s.running;
    checkProgressLocked(lock);
  }
}

// The state is freed here, so no pointer to the thread may be used afterwards.
void forgetKernelThreadLocked(ThreadState* t) {
  sched().live.erase(t->id);
  delete t;
}

int& executionLevelRef() { return tLevel; }
int& spinLocksHeldRef() { return tSpinLocksHeld; }
int& hookDepthRef() { return tHookDepth; }

// Reports one reason at most, checking the execution level first: 1 is DPC level, 2 or more
// interrupt level. It does not stop the caller.
void checkMayBlock(const char* what) {
  if (tLevel > 0) {
    reportViolation(std::string(what) + (tLevel >= 2 ? " at interrupt level" : " at DPC level"));
  } else if (tSpinLocksHeld > 0) {
    reportViolation(std::string(what) + " while holding a spin lock");
  } else if (tHookDepth > 0) {
    reportViolation(std::string(what) + " in a register-window hook");
  }
}

// Not recursive: an owner that locks again queues behind itself.
void VisibleLock::lock() {
  ThreadState* me = self();
  {
    SchedulerLock guard;
    checkInBubbleLocked(me, what_);
    if (owner_ == nullptr) {
      owner_ = me;
    } else {
      waiters_.push_back(me);
      // Lets the thread listing name the holder; blockLocked clears it on waking.
      me->waitingFor = this;
      blockLocked(guard, me, what_, false, 0, false);
      // The releaser handed the lock over before waking this thread.
    }
  }
  // Placed after the inner block because ThreadSanitizer would ignore it inside the quiet section.
  syncAcquire(this);
}

bool VisibleLock::try_lock() {
  ThreadState* me = self();
  {
    SchedulerLock guard;
    // No queue check is needed: unlock passes the lock straight to a waiter, so a null owner means
    // nobody is queued.
    if (owner_ != nullptr) return false;
    owner_ = me;
  }
  syncAcquire(this);
  return true;
}

void VisibleLock::unlock() {
  // Comes before the hand-over, so the next owner's syncAcquire finds everything this thread did
  // under the lock.
  syncRelease(this);
  SchedulerLock guard;
  if (waiters_.empty()) {
    owner_ = nullptr;
    return;
  }
  // The first waiter becomes owner before it is woken, so no other thread can take the lock in
  // between.
  owner_ = waiters_.front();
  waiters_.pop_front();
  wakeLocked(owner_, WakeReason::kSignalled);
}

bool VisibleLock::heldBySelf() const {
  ThreadState* me = self();
  SchedulerLock guard;
  return owner_ == me;
}

bool VisibleLock::held() const {
  SchedulerLock guard;
  return owner_ != nullptr;
}

InvisibleWait::InvisibleWait(const char* what) : thread_(self()) {
  // The earlier text is kept and put back by the destructor, so these marks can nest. Only the
  // pointer is stored; the text must outlive the object.
  saved_ = thread_->invisibleWait.exchange(what, std::memory_order_relaxed);
}
InvisibleWait::~InvisibleWait() { thread_->invisibleWait.store(saved_, std::memory_order_relaxed); }

}  // namespace detail

using namespace detail;

SimulatedTime::SimulatedTime() {
  ThreadState* t = self();
  SchedulerLock lock;
  Scheduler& s = sched();
  if (s.simulated) {
    reportViolation("simulated time turned on twice");
    return;
  }
  if (s.watchdogNs.load() == ~0ull) s.watchdogNs = defaultWatchdogNs();
  if (s.watchdogNs.load() != 0) {
    s.watchdogStop = false;
    s.watchdog = std::thread(watchdogMain);
  }
  ++s.scope;
  s.simNow = kSimulatedStartNs;
  // A spinner's record from an earlier scope would measure its spin from a
  // later clock than this scope's start.
  s.changes.fetch_add(1, std::memory_order_relaxed);
  s.simulated = true;
  t->inBubble = true;
  s.bubbleSize = 1;
  s.running = 1;
  // Of the threads that already exist, only unfinished host-internal ones join. Those asleep add
  // to bubbleSize but not to running, or the clock would wait for them.
  for (const auto& [id, other] : s.live) {
    if (!other->hostInternal || other->finished || other == t) continue;
    other->inBubble = true;
    ++s.bubbleSize;
    if (!other->blocked) ++s.running;
  }
}

SimulatedTime::~SimulatedTime() {
  ThreadState* me = self();
  SchedulerLock lock;
  Scheduler& s = sched();
  std::string left;
  for (const auto& [id, t] : s.live) {
    if (t->inBubble && t != me && !t->hostInternal) left += " \"" + t->name + "\"";
    // Cleared for every thread before the wakes below, so that wakeLocked does not raise the
    // running count that is reset to 0 here.
    t->inBubble = false;
  }
  if (!left.empty()) {
    reportViolation("kernel threads still alive when simulated time ended:" + left);
  }
  s.bubbleSize = 0;
  s.running = 0;
  // Events still pending never run; nothing may stay asleep on a clock that
  // no longer moves.
  for (auto it = s.timers.begin(); it != s.timers.end();) {
    // Drops events and keeps thread entries, whose sleepers are then woken as timed out. Each wake
    // erases its own entry, which ends the loop after this one.
    if (it->second.thread == nullptr) {
      it = s.timers.erase(it);
    } else {
      ++it;
    }
  }
  s.events.clear();
  while (!s.timers.empty()) wakeLocked(s.timers.begin()->second.thread, WakeReason::kTimedOut);
  s.simulated = false;
  if (s.watchdog.joinable()) {
    // The watchdog takes the scheduler mutex on each round, so joining it with the mutex held
    // could wait forever.
    lock.unlock();
    {
      // Setting the flag under the watchdog's own mutex means the notify cannot fall between its
      // test of the flag and its sleep.
      std::lock_guard<std::mutex> stop(s.watchdogMutex);
      s.watchdogStop = true;
    }
    s.watchdogCv.notify_all();
    s.watchdog.join();
  }
}

bool simulatedTimeOn() { return simulated(); }

uint64_t nowNs() {
  SchedulerLock lock;
  return nowLocked();
}

void settle() {
  ThreadState* t = self();
  Scheduler& s = sched();
  {
    SchedulerLock lock;
    if (!s.simulated || !t->inBubble) return;
    // A count of 1 is the caller alone, so there is nothing to wait for. With 3 running, the
    // caller blocks and leaves 2; when both have blocked or ended, checkProgressLocked wakes it
    // before serving any timer. Threads waiting in a clock read count as blocked here.
    if (s.running > 1) {
      t->settling = true;
      s.settlers.push_back(t);
      blockLocked(lock, t, "settle", false, 0, false);
    }
  }
  // Pairs with releaseTimelineLocked, so the caller may look at what threads did before they
  // blocked or ended.
  syncAcquire(&s.timeline);
}

void setWatchdogSeconds(double seconds) {
  // A watchdog already running picks up the new limit at its next look, and 0 keeps it from
  // firing. For example, 0.25 becomes 250000000 ns.
  sched().watchdogNs = static_cast<uint64_t>(seconds * 1e9);
}

bool interruptThread(uint64_t threadHandle) {
  SchedulerLock lock;
  for (const auto& [id, t] : sched().live) {
    // The handle is compared with the live states and never dereferenced, so one that matches no
    // unfinished thread just gives false.
    if (handleOf(t) != threadHandle || t->finished) continue;
    if (t->blocked && t->interruptible) {
      wakeLocked(t, WakeReason::kInterrupted);
    } else {
      // Kept until the thread's next interruptible wait, which then returns at once. It is a flag,
      // not a count, so several interrupts before that wait merge into one.
      t->interruptPending = true;
    }
    return true;
  }
  return false;
}

std::vector<std::string> liveKernelThreadNames() {
  SchedulerLock lock;
  std::vector<std::string> names;
  for (const auto& [id, t] : sched().live) {
    if (t->kernelThread && !t->finished && !t->hostInternal) names.push_back(t->name);
  }
  return names;
}

int executionLevel() { return tLevel; }

// The maximum keeps level 2 when a DPC context opens inside an interrupt context; the destructor
// restores whatever level was saved.
DpcContext::DpcContext() : saved_(tLevel) { tLevel = std::max(tLevel, 1); }
DpcContext::~DpcContext() { tLevel = saved_; }
InterruptContext::InterruptContext() : saved_(tLevel) { tLevel = 2; }
InterruptContext::~InterruptContext() { tLevel = saved_; }

ModelEventId scheduleModelEvent(uint64_t atNs, std::function<void()> fn) {
  Scheduler& s = sched();
  // Inside a model event the owner is recorded as 0, so the order of events does not depend on
  // which thread happened to run the one that scheduled them.
  ThreadState* me = tInModelEvent ? nullptr : self();
  SchedulerLock lock;
  // Waits and events draw from the same sequence, so the number serves both as the event's id and
  // as the last tie-break in its key.
  const ModelEventId id = s.nextSequence++;
  if (!s.simulated) {
    // No clock to wait for: the delay has passed at once.
    lock.unlock();
    ModelEventScope scope;
    fn();
    return id;
  }
  if (me != nullptr) checkInBubbleLocked(me, "scheduling a model event");
  // A time in the past becomes the present: an event for 500 scheduled at clock 900 is queued at
  // 900 and runs once the bubble is idle.
  const TimerKey key{std::max(atNs, s.simNow), s.simNow, me != nullptr ? me->id : 0, id};
  s.events[id] = s.timers.emplace(key, TimerEntry{nullptr, id, std::move(fn)}).first;
  return id;
}

ModelEventId scheduleModelEventAfter(uint64_t delayNs, std::function<void()> fn) {
  return scheduleModelEvent(nowNs() + delayNs, std::move(fn));
}

// Returns false for an event that has run, is running now or was dropped when simulated time
// ended, since its id has left the events map by then.
bool cancelModelEvent(ModelEventId id) {
  Scheduler& s = sched();
  SchedulerLock lock;
  auto it = s.events.find(id);
  if (it == s.events.end()) return false;
  s.timers.erase(it->second);
  s.events.erase(it);
  return true;
}

size_t pendingModelEvents() {
  SchedulerLock lock;
  return sched().events.size();
}

bool inModelEvent() { return tInModelEvent; }

}  // namespace host
