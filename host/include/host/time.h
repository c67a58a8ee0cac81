// The stand-in kernel layer's clock, for tests.
//
// One clock serves every time function of the kernel layer (monotonic
// counter, timer count, time of day, sleeps, yields, timed waits). By default
// it is the machine's real time. A SimulatedTime scope switches it to
// simulated time, where the outcome of a test depends on the test alone:
//
// - The bubble is the thread that opened the scope plus every kernel thread
//   created while it is open (and host-internal threads). Its threads run
//   truly in parallel between kernel-layer calls; only time is serialised.
//   For ThreadSanitizer the scheduler's own hand-offs, the register-window
//   hooks and the host's shared books are no ordering (their sections are
//   hidden from it); only what the kernel promises orders threads: a lock
//   or kernel mutex handed over, an event signalled before a wait returns,
//   thread start and join, and settle() for the test thread. So a clock
//   read, a register read, a sleep or another lock between two accesses of
//   the driver's does not hide their race.
// - Time moves only when every bubble thread is blocked (a wait, a sleep, a
//   contended spin lock or bus-services lock, or a read waiting for its time
//   step). The timer queue then serves its first entry: the clock jumps to
//   it and the one thread it wakes, or the one model event it holds
//   (modelEvents.h), runs alone until everything it woke has blocked again.
// - Equal deadlines resolve in arrival order: the wait or event made earlier
//   in simulated time first, then the one made by the thread created first
//   (then program order). A signal and a time-out due at the same instant
//   thus go by who began waiting first, every time.
// - Every read of the clock (monotonic counter, timer count), every yield
//   and every memory-mapped read costs one time step; the read returns when
//   its step has passed, after every other bubble thread has blocked, so it
//   never moves time while another thread is runnable, and a register read
//   samples the register at the end of its step.
// - A step is kQuantumNs. Once a thread has spun for kSpinSteadyNs with
//   nothing changing (no register write, signal, wake, model event, thread
//   start or end), its steps grow to 1/kSpinGrowth of the time it has spun,
//   so a poll with nothing pending overshoots its own deadline by at most
//   1/kSpinGrowth of its length (or one quantum for spins under
//   kSpinSteadyNs). A step never passes a pending deadline or model event:
//   it lands exactly on it, so a spinner sees an event at exactly its time.
//   A lone 5 s spin takes about 4,500 reads. (A spinner's time does not
//   jump straight to the next deadline: its own deadline, unknown to the
//   scheduler, may come first, and the jump would turn the time-out the
//   hardware gives into a late success.)
// - A thread outside the bubble (a plain std::thread, a kernel thread
//   created before simulated time) that uses the kernel layer is reported
//   as a violation; it does not move time.
// - When every bubble thread is blocked and nothing is pending the process
//   aborts with the blocked threads listed ("deadlock in simulated time").
//   When the clock has not moved for kWatchdogSeconds of real time while
//   threads count as running (blocked where the scheduler cannot see it),
//   a watchdog lists every thread with what it blocks on and aborts.
#pragma once
#include <cstdint>

namespace host {

// Microseconds per timer count (nVQKIX100_getTimerInterval).
inline constexpr uint32_t kTimerIntervalUs = 1000;
// What one read of the clock or a register, or one yield, costs at least.
inline constexpr uint64_t kQuantumNs = 1000;
// A spinner's step grows to 1/kSpinGrowth of the time it has spun, once it
// has spun kSpinSteadyNs.
inline constexpr uint64_t kSpinGrowth = 64;
inline constexpr uint64_t kSpinSteadyNs = 4000000;
// Real seconds without progress before the watchdog fires (the environment
// variable VQ_WATCHDOG_SECONDS overrides it; 0 turns it off).
inline constexpr uint64_t kWatchdogSeconds = 10;
// Where simulated time starts: monotonic nanoseconds, and the time of day
// (seconds since 1970-01-01) that goes with it.
inline constexpr uint64_t kSimulatedStartNs = 1000000000ull;
inline constexpr uint64_t kSimulatedEpochSeconds = 1767225600ull;   // 2026-01-01

class SimulatedTime {
 public:
  SimulatedTime();
  // Reports a violation when bubble threads are still alive.
  ~SimulatedTime();
  SimulatedTime(const SimulatedTime&) = delete;
  SimulatedTime& operator=(const SimulatedTime&) = delete;
};

bool simulatedTimeOn();
// The clock in nanoseconds, without advancing it.
uint64_t nowNs();
// Blocks the calling bubble thread until every other bubble thread is blocked.
// Simulated time does not jump meanwhile (it moves only when another thread
// reads the clock or yields), so sleepers stay asleep. Returns at once outside
// simulated time.
void settle();
// Sets the watchdog's real-time limit for the rest of the process (0: off).
void setWatchdogSeconds(double seconds);

// Holds the calling bubble thread for `ns` of simulated time (a model whose
// access the hardware holds, e.g. a bus time-out); called inside a window's
// hook, the hold follows the access (host::afterThisAccess). Does nothing
// outside simulated time.
void spendSimulatedTime(uint64_t ns);

}  // namespace host
