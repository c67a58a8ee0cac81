#include "scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/threads.h"
#include "host/time.h"
#include "host/violations.h"

namespace host {
namespace detail {
namespace {

struct Scheduler {
  std::mutex mutex;
  std::atomic<bool> simulated{false};
  uint64_t simNow = kSimulatedStartNs;
  uint64_t bubbleSize = 0;
  uint64_t running = 0;   // bubble threads not blocked
  std::multimap<uint64_t, ThreadState*> timers;
  std::vector<ThreadState*> settlers;
  std::map<uint64_t, ThreadState*> live;   // by id, for listings in creation order
  uint64_t nextId = 1;
};

// Never destroyed: kernel threads may outlive static destruction.
Scheduler& sched() {
  static Scheduler* s = new Scheduler;
  return *s;
}

uint64_t realNowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

ThreadState* newStateLocked(const char* name, bool kernelThread) {
  Scheduler& s = sched();
  auto* t = new ThreadState;
  t->id = s.nextId++;
  t->name = name != nullptr ? name : "";
  t->kernelThread = kernelThread;
  s.live[t->id] = t;
  return t;
}

// Owns the state of a thread the kernel layer did not create.
struct ForeignHolder {
  ThreadState* owned = nullptr;
  ~ForeignHolder() {
    if (owned == nullptr) return;
    std::lock_guard<std::mutex> lock(sched().mutex);
    sched().live.erase(owned->id);
    delete owned;
  }
};

thread_local ThreadState* tSelf = nullptr;
thread_local ForeignHolder tForeign;
thread_local int tLevel = 0;
thread_local int tSpinLocksHeld = 0;

void fireExpiredLocked() {
  Scheduler& s = sched();
  while (!s.timers.empty() && s.timers.begin()->first <= s.simNow) {
    wakeLocked(s.timers.begin()->second, WakeReason::kTimedOut);
  }
}

[[noreturn]] void deadlockLocked() {
  Scheduler& s = sched();
  std::fprintf(stderr,
               "host: deadlock in simulated time: every thread is blocked and no deadline is "
               "pending (clock %llu ns). Blocked threads:\n",
               static_cast<unsigned long long>(s.simNow));
  for (const auto& [id, t] : s.live) {
    if (t->inBubble && t->blocked) {
      std::fprintf(stderr, "  thread %llu \"%s\" blocked on %s\n",
                   static_cast<unsigned long long>(id), t->name.c_str(), t->blockedOn);
    }
  }
  std::fflush(stderr);
  std::abort();
}

// Called whenever a bubble thread stopped running.
void checkProgressLocked() {
  Scheduler& s = sched();
  while (s.simulated && s.running == 0 && s.bubbleSize > 0) {
    if (!s.settlers.empty()) {
      const std::vector<ThreadState*> settlers = s.settlers;
      for (ThreadState* t : settlers) wakeLocked(t, WakeReason::kSignalled);
      return;
    }
    if (s.timers.empty()) deadlockLocked();
    s.simNow = std::max(s.simNow, s.timers.begin()->first);
    fireExpiredLocked();
  }
}

}  // namespace

std::mutex& schedulerMutex() { return sched().mutex; }

ThreadState* self() {
  if (tSelf == nullptr) {
    std::lock_guard<std::mutex> lock(sched().mutex);
    tSelf = newStateLocked("", false);
    tForeign.owned = tSelf;
  }
  return tSelf;
}

uint64_t handleOf(const ThreadState* thread) { return reinterpret_cast<uintptr_t>(thread); }

bool simulated() { return sched().simulated.load(std::memory_order_acquire); }

uint64_t nowLocked() { return simulated() ? sched().simNow : realNowNs(); }

void advanceLocked(uint64_t ns) {
  if (!simulated()) return;
  sched().simNow += ns;
  fireExpiredLocked();
}

void wakeLocked(ThreadState* t, WakeReason reason) {
  Scheduler& s = sched();
  if (!t->blocked) return;
  t->blocked = false;
  t->woken = true;
  t->reason = reason;
  if (t->hasDeadline && t->timer != s.timers.end()) {
    s.timers.erase(t->timer);
    t->timer = s.timers.end();
  }
  if (t->settling) {
    t->settling = false;
    s.settlers.erase(std::find(s.settlers.begin(), s.settlers.end(), t));
  }
  if (t->inBubble) ++s.running;
  t->cv.notify_one();
}

WakeReason blockLocked(std::unique_lock<std::mutex>& lock, ThreadState* t, const char* what,
                       bool hasDeadline, uint64_t deadlineNs, bool interruptible) {
  Scheduler& s = sched();
  if (interruptible && t->interruptPending) {
    t->interruptPending = false;
    return WakeReason::kInterrupted;
  }
  const bool sim = simulated();
  if (hasDeadline && deadlineNs <= nowLocked()) return WakeReason::kTimedOut;
  t->blocked = true;
  t->woken = false;
  t->interruptible = interruptible;
  t->blockedOn = what;
  t->hasDeadline = hasDeadline;
  t->timer = s.timers.end();
  if (sim && hasDeadline) t->timer = s.timers.emplace(deadlineNs, t);
  if (t->inBubble) --s.running;
  if (sim) {
    checkProgressLocked();
    t->cv.wait(lock, [t] { return t->woken; });
  } else if (hasDeadline) {
    const auto until = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(deadlineNs)));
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
  return t->reason;
}

ThreadState* newKernelThreadLocked(const char* name) {
  Scheduler& s = sched();
  ThreadState* t = newStateLocked(name, true);
  if (s.simulated) {
    t->inBubble = true;
    ++s.bubbleSize;
    ++s.running;
  }
  return t;
}

void adoptKernelThread(ThreadState* thread) { tSelf = thread; }

void finishKernelThreadLocked(ThreadState* t) {
  Scheduler& s = sched();
  t->finished = true;
  if (t->inBubble) {
    t->inBubble = false;
    --s.bubbleSize;
    --s.running;
    checkProgressLocked();
  }
}

void forgetKernelThreadLocked(ThreadState* t) {
  sched().live.erase(t->id);
  delete t;
}

int& executionLevelRef() { return tLevel; }
int& spinLocksHeldRef() { return tSpinLocksHeld; }

void checkMayBlock(const char* what) {
  if (tLevel > 0) {
    reportViolation(std::string(what) + (tLevel >= 2 ? " at interrupt level" : " at DPC level"));
  } else if (tSpinLocksHeld > 0) {
    reportViolation(std::string(what) + " while holding a spin lock");
  }
}

}  // namespace detail

using namespace detail;

SimulatedTime::SimulatedTime() {
  ThreadState* t = self();
  std::lock_guard<std::mutex> lock(sched().mutex);
  Scheduler& s = sched();
  if (s.simulated) {
    reportViolation("simulated time turned on twice");
    return;
  }
  s.simNow = kSimulatedStartNs;
  s.simulated = true;
  t->inBubble = true;
  s.bubbleSize = 1;
  s.running = 1;
}

SimulatedTime::~SimulatedTime() {
  ThreadState* me = self();
  std::lock_guard<std::mutex> lock(sched().mutex);
  Scheduler& s = sched();
  std::string left;
  for (const auto& [id, t] : s.live) {
    if (t->inBubble && t != me) left += " \"" + t->name + "\"";
    t->inBubble = false;
  }
  if (!left.empty()) {
    reportViolation("kernel threads still alive when simulated time ended:" + left);
  }
  s.bubbleSize = 0;
  s.running = 0;
  // Nothing may stay asleep on a clock that no longer moves.
  while (!s.timers.empty()) wakeLocked(s.timers.begin()->second, WakeReason::kTimedOut);
  s.simulated = false;
}

bool simulatedTimeOn() { return simulated(); }

uint64_t nowNs() {
  std::lock_guard<std::mutex> lock(sched().mutex);
  return nowLocked();
}

void settle() {
  ThreadState* t = self();
  std::unique_lock<std::mutex> lock(sched().mutex);
  Scheduler& s = sched();
  if (!s.simulated || !t->inBubble || s.running <= 1) return;
  t->settling = true;
  s.settlers.push_back(t);
  blockLocked(lock, t, "settle", false, 0, false);
}

bool interruptThread(uint64_t threadHandle) {
  std::lock_guard<std::mutex> lock(sched().mutex);
  for (const auto& [id, t] : sched().live) {
    if (handleOf(t) != threadHandle || t->finished) continue;
    if (t->blocked && t->interruptible) {
      wakeLocked(t, WakeReason::kInterrupted);
    } else {
      t->interruptPending = true;
    }
    return true;
  }
  return false;
}

std::vector<std::string> liveKernelThreadNames() {
  std::lock_guard<std::mutex> lock(sched().mutex);
  std::vector<std::string> names;
  for (const auto& [id, t] : sched().live) {
    if (t->kernelThread && !t->finished) names.push_back(t->name);
  }
  return names;
}

int executionLevel() { return tLevel; }

DpcContext::DpcContext() : saved_(tLevel) { tLevel = std::max(tLevel, 1); }
DpcContext::~DpcContext() { tLevel = saved_; }
InterruptContext::InterruptContext() : saved_(tLevel) { tLevel = 2; }
InterruptContext::~InterruptContext() { tLevel = saved_; }

}  // namespace host
