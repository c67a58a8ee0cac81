// The stand-in kernel's one clock and the scheduler every blocking call of
// the kernel layer goes through (internal to host/).
//
// Simulated time works like a bubble: the bubble's threads (the one that
// turned simulated time on and every kernel thread created meanwhile) are
// counted as running until they block on a kernel object. When none is
// running the clock jumps to the earliest deadline and wakes its waiters; when
// none is running and no deadline exists, the bubble is deadlocked and the
// process aborts with the list of blocked threads. Reading the clock advances
// it by one quantum, so threads that busy-poll see time move.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace host {
namespace detail {

enum class WakeReason { kSignalled, kTimedOut, kInterrupted };

struct ThreadState {
  uint64_t id = 0;
  std::string name;
  bool kernelThread = false;
  bool inBubble = false;
  bool finished = false;
  // Blocking state, guarded by the scheduler mutex.
  std::condition_variable cv;
  bool blocked = false;
  bool woken = false;
  bool interruptible = false;
  bool interruptPending = false;
  bool settling = false;
  bool hasDeadline = false;
  WakeReason reason = WakeReason::kSignalled;
  const char* blockedOn = "";
  std::multimap<uint64_t, ThreadState*>::iterator timer;
};

std::mutex& schedulerMutex();
// The calling thread's state (created on first use for threads the kernel
// layer did not create).
ThreadState* self();
uint64_t handleOf(const ThreadState* thread);

// Clock.
bool simulated();
uint64_t nowLocked();      // ns; scheduler mutex held
void advanceLocked(uint64_t ns);   // simulated only; wakes expired waiters

// Blocks the caller until woken (or until the absolute deadline in clock ns
// passes, or an interruptible wait is interrupted). Scheduler mutex held.
WakeReason blockLocked(std::unique_lock<std::mutex>& lock, ThreadState* thread,
                       const char* what, bool hasDeadline, uint64_t deadlineNs,
                       bool interruptible);
// Wakes a blocked thread; it counts as running from here on.
void wakeLocked(ThreadState* thread, WakeReason reason);

// Kernel threads.
ThreadState* newKernelThreadLocked(const char* name);   // joins the bubble if on
void adoptKernelThread(ThreadState* thread);             // on the new thread
void finishKernelThreadLocked(ThreadState* thread);      // leaves the bubble
void forgetKernelThreadLocked(ThreadState* thread);      // after join

// Execution-level and spin-lock books of the calling thread.
int& executionLevelRef();
int& spinLocksHeldRef();
// Reports a violation when the caller may not block here.
void checkMayBlock(const char* what);

}  // namespace detail
}  // namespace host
