// Time units, the two process-wide timebases, deadlines and the time of day.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQKORA000 {

enum tTimeUnit : uint32_t {
  kNanosecond = 1,
  kMicrosecond = 2,
  kMillisecond = 3,
  kSecond = 4,
  kMinute = 5,
  kHour = 6,
};

// Moves a value one unit at a time: factors of 1000 up to the second, 60
// above; towards larger units with truncation. Growing past 64 bits gives
// the largest value rather than a wrapped (too short) one.
uint64_t convertTime(uint64_t value, tTimeUnit from, tTimeUnit to);

// Reads the kernel layer's timer interval and the counter ratio once; every
// timebase user calls it while the initialised flag is clear.
void initializeTimebases();

// Timer count times the timer interval, in microseconds.
class tTimebaseEfficient {
 public:
  static constexpr tTimeUnit kUnit = kMicrosecond;
  static void initialize() { initializeTimebases(); }
  static uint64_t getTime();
  // The raw timer count.
  static uint64_t getCount();
  // Microseconds per timer count.
  static uint64_t getTick();
};

// The monotonic counter in nanoseconds (ratio 1).
class tTimebasePrecise {
 public:
  static constexpr tTimeUnit kUnit = kNanosecond;
  static void initialize() { initializeTimebases(); }
  static uint64_t getTime();
  // The timebase's current count (nanoseconds).
  static uint64_t getTimerCount() { return getTime(); }
  static uint64_t getTick();
};

// {fraction of a second in units of 2^-64 s, seconds since 1904-01-01}
struct tTimeOfDay {
  uint64_t fraction;
  uint64_t seconds;
};

tTimeOfDay getTimeOfDay();

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
