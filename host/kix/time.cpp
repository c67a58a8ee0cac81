// Sleeping, timer counts and clocks, all on the one clock of the scheduler.
#include <chrono>
#include <thread>

#include "../core/scheduler.h"
#include "host/iomem.h"
#include "host/time.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/kix/nVQKIX_time.h"

using namespace host::detail;

namespace {

// A clock read by a busy-polling thread lets simulated time pass.
uint64_t tick() { return chargeRead("clock read"); }

void sleepNs(uint64_t ns) {
  checkMayBlock("sleeping");
  ThreadState* me = self();
  if (ns == 0) {
    nVQKIX200_yield();
    return;
  }
  SchedulerLock lock;
  blockLocked(lock, me, "sleep", true, nowLocked() + ns, false);
}

}  // namespace

namespace host {

void spendSimulatedTime(uint64_t ns) {
  if (!simulated() || ns == 0) return;
  // Inside a window's hook the stall is served once the access is over, so
  // the window's lock is not held across it. A stalled bus holds the CPU at
  // any level, so no may-block check.
  afterThisAccess([ns] {
    ThreadState* me = self();
    SchedulerLock lock;
    if (!me->inBubble) return;
    blockLocked(lock, me, "stalled access", true, nowLocked() + ns, false);
  });
}

}  // namespace host

extern "C" {

void nVQKIX250_sleepTimeout(uint32_t microseconds) {
  sleepNs(static_cast<uint64_t>(microseconds) * 1000);
}

void nVQKIX100_sleepTimeout(uint32_t timerCounts) {
  sleepNs(static_cast<uint64_t>(timerCounts) * host::kTimerIntervalUs * 1000);
}

uint64_t nVQKIX110_getTimerCount(void) {
  return tick() / (static_cast<uint64_t>(host::kTimerIntervalUs) * 1000);
}

uint32_t nVQKIX100_getTimerInterval(void) { return host::kTimerIntervalUs; }

uint64_t nVQKIX1_getMonotonicCounter(void) { return tick(); }

void nVQKIX100_getTimeOfDay(uint64_t* seconds, uint64_t* microseconds) {
  uint64_t s = 0;
  uint64_t us = 0;
  if (host::simulatedTimeOn()) {
    const uint64_t ns = host::nowNs() - host::kSimulatedStartNs;
    s = host::kSimulatedEpochSeconds + ns / 1000000000ull;
    us = ns % 1000000000ull / 1000;
  } else {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto total = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    s = static_cast<uint64_t>(total) / 1000000;
    us = static_cast<uint64_t>(total) % 1000000;
  }
  if (seconds != nullptr) *seconds = s;
  if (microseconds != nullptr) *microseconds = us;
}

void nVQKIX200_yield(void) {
  if (simulated()) {
    chargeRead("yield");
  } else {
    std::this_thread::yield();
  }
}

}  // extern "C"
