/*
 * Converts between time units and reads two time counters and the wall clock. Each timebase
 * multiplies a kernel counter by a tick factor that is set up on first use. Products that overflow
 * stick at UINT64_MAX instead of wrapping.
 */
#include "vqkora/time/tTimebase.h"

#include "vqkora/kix/nVQKIX_time.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

namespace {

// Written once at first use; a race there stores the same values twice.
uint32_t gTimerInterval;
uint64_t gPreciseRatio;
uint8_t gTimebasesInitialized;

constexpr uint64_t kSecondsFrom1904To1970 = 2082844800ull;
// 2^64 / 1000000 rounded down, so even 999999 microseconds fit in 64 bits; 500000 give just under
// 2^63, half a second.
constexpr uint64_t kFractionPerMicrosecond = 18446744073709ull;

void ensureTimebases() {
  // The acquire load pairs with the release store of the flag, so whoever sees it set also sees
  // both factors.
  if (__atomic_load_n(&gTimebasesInitialized, __ATOMIC_ACQUIRE) == 0) initializeTimebases();
}

uint64_t saturatingMultiply(uint64_t value, uint64_t factor) {
  uint64_t product;
  if (__builtin_mul_overflow(value, factor, &product)) return UINT64_MAX;
  return product;
}

}  // namespace

uint64_t convertTime(uint64_t value, tTimeUnit from, tTimeUnit to) {
  uint32_t unit = from;
  while (unit < to) {
    // Each step up truncates: 59999 of the unit just below kSecond become 59, then 0 one unit
    // above it.
    value /= unit >= kSecond ? 60 : 1000;
    ++unit;
  }
  while (unit > to) {
    // Step down before choosing the factor, so that the step onto kSecond uses 60 and the one
    // below it 1000.
    --unit;
    value = saturatingMultiply(value, unit >= kSecond ? 60 : 1000);
  }
  return value;
}

void initializeTimebases() {
  __atomic_store_n(&gTimerInterval, nVQKIX100_getTimerInterval(), __ATOMIC_RELAXED);
  __atomic_store_n(&gPreciseRatio, 1, __ATOMIC_RELAXED);
  // The flag goes last; set earlier, it would let another thread read a factor that is still 0.
  __atomic_store_n(&gTimebasesInitialized, 1, __ATOMIC_RELEASE);
}

uint64_t tTimebaseEfficient::getTime() {
  return saturatingMultiply(getCount(), getTick());
}

uint64_t tTimebaseEfficient::getCount() {
  ensureTimebases();
  return nVQKIX110_getTimerCount();
}

uint64_t tTimebaseEfficient::getTick() {
  ensureTimebases();
  return __atomic_load_n(&gTimerInterval, __ATOMIC_RELAXED);
}

uint64_t tTimebasePrecise::getTime() {
  return saturatingMultiply(nVQKIX1_getMonotonicCounter(), getTick());
}

uint64_t tTimebasePrecise::getTick() {
  ensureTimebases();
  return __atomic_load_n(&gPreciseRatio, __ATOMIC_RELAXED);
}

tTimeOfDay getTimeOfDay() {
  uint64_t seconds = 0;
  uint64_t microseconds = 0;
  nVQKIX100_getTimeOfDay(&seconds, &microseconds);
  tTimeOfDay result;
  result.fraction = microseconds * kFractionPerMicrosecond;
  // Moves the epoch from 1970 back to 1904: 66 years with 17 leap days are 24107 days of 86400
  // seconds.
  result.seconds = seconds + kSecondsFrom1904To1970;
  return result;
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
