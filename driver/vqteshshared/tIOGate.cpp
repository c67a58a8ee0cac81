/*
 * Counts the calls inside the gate and turns new ones away once it is closed. A caller pairs a
 * successful enter() with leave(); a closer calls close() first and waitForIdle() after, so that
 * the count can only drain.
 */
#include "vqteshshared/tIOGate.h"

#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimebase.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {

void tIOGate::close(int32_t code) {
  int32_t old = __atomic_load_n(&closeStatus_, __ATOMIC_ACQUIRE);
  for (;;) {
    // Zero gives way to any code and a warning only to an error. A failed exchange reloads old, so
    // the rule is judged again on the newer value.
    const bool replace = old >= 0 && (code < 0 || old == 0);
    if (!replace) break;
    if (__atomic_compare_exchange_n(&closeStatus_, &old, code, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      break;
    }
  }
  // Cleared after the code is stored, so a caller that finds the gate closed also finds the code.
  __atomic_store_n(&open_, 0u, __ATOMIC_SEQ_CST);
}

void tIOGate::reportClosed(nVQKORAS100::tStatus& status) const {
  const int32_t code = getCloseStatus();
  if (code != 0) VQ_SET_CODE(status, code);
}

bool tIOGate::enter(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  if (!isOpen()) {
    reportClosed(status);
    return false;
  }
  __atomic_add_fetch(&inFlight_, 1u, __ATOMIC_SEQ_CST);
  // Looked at again after counting in: either this call sees the gate closed and backs out, or the
  // closer's later wait sees it in the count.
  if (__atomic_load_n(&open_, __ATOMIC_SEQ_CST) != 0) return true;
  __atomic_sub_fetch(&inFlight_, 1u, __ATOMIC_SEQ_CST);
  reportClosed(status);
  return false;
}

void tIOGate::leave() { __atomic_sub_fetch(&inFlight_, 1u, __ATOMIC_SEQ_CST); }

void tIOGate::waitForIdle(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (getInFlight() == 0) return;
  using nVQKORA000::tTimebaseEfficient;
  tTimebaseEfficient::initialize();
  const uint64_t start = tTimebaseEfficient::getTime();
  const uint64_t limitUs = static_cast<uint64_t>(drainTimeoutMs_) * 1000;
  uint32_t count = getInFlight();
  while (count != 0) {
    // A time-out of 0 waits without limit; 5000 ms gives 5000000 us.
    if (drainTimeoutMs_ != 0 && tTimebaseEfficient::getTime() - start >= limitUs) break;
    nVQKIX250_sleepTimeout(1000);
    count = getInFlight();
  }
  if (count != 0) VQ_SET_CODE(status, nVQKORA000::kStatusTimedOut);
}

}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
