// Kernel abstraction layer: sleeping, timer counts and clocks.
#pragma once
#include <stdint.h>

extern "C" {
void nVQKIX250_sleepTimeout(uint32_t microseconds);
// Sleeps a number of timer counts.
void nVQKIX100_sleepTimeout(uint32_t timerCounts);
uint64_t nVQKIX110_getTimerCount(void);
// Microseconds per timer count.
uint32_t nVQKIX100_getTimerInterval(void);
// Monotonic counter in nanoseconds.
uint64_t nVQKIX1_getMonotonicCounter(void);
// Time of day since 1970-01-01.
void nVQKIX100_getTimeOfDay(uint64_t* seconds, uint64_t* microseconds);
}
