/*
 * Builds the engines' shared wait and clock on the kernel's timer functions.
 */
#include "source/hxfpga/fieldPlacement.h"

#include "vqkora/kix/nVQKIX_time.h"

namespace vqzorvikkbd {

void sleepAtLeastOneMillisecond() {
  const uint32_t interval = nVQKIX100_getTimerInterval();
  // An interval of 250 gives 1000 / 250 + 1 = 5 counts; the test for 0 avoids dividing by it.
  nVQKIX100_sleepTimeout((interval == 0 ? 1000u : 1000u / interval) + 1u);
}

uint64_t monotonicNs() { return nVQKIX1_getMonotonicCounter(); }

}  // namespace vqzorvikkbd
