// The stand-in kernel layer's clock, for tests.
//
// One clock serves every time function of the kernel layer (monotonic
// counter, timer count, time of day, sleeps, yields, timed waits). By default
// it is the machine's real time. A SimulatedTime scope switches it to
// simulated time: the clock then stands still while any thread of the
// "bubble" runs and jumps to the earliest deadline once all of them are
// blocked, so waits of minutes pass at once. The bubble is the thread that
// opened the scope plus every kernel thread created while it is open.
// Reading the monotonic counter or the timer count, and every yield, moves
// simulated time by kQuantumNs, so busy-polling loops see time pass.
// When every bubble thread is blocked and no deadline exists the process
// aborts with the list of blocked threads on stderr.
#pragma once
#include <cstdint>

namespace host {

// Microseconds per timer count (nVQKIX100_getTimerInterval).
inline constexpr uint32_t kTimerIntervalUs = 1000;
// What one read of the clock or one yield costs in simulated time.
inline constexpr uint64_t kQuantumNs = 1000;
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

// Moves simulated time on by `ns` (a model whose access the hardware holds,
// e.g. a bus time-out). Does nothing outside simulated time.
void spendSimulatedTime(uint64_t ns);

}  // namespace host
