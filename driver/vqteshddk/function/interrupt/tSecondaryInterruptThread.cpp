/*
 * Each wake-up without a stop request leads to one service call under the lock.
 */
#include "vqteshddk/function/interrupt/tSecondaryInterruptThread.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nInterrupt {

void tSecondaryInterruptThread::run() {
  for (;;) {
    nVQKORAS100::tStatus status;
    event_->wait(nVQKORA000::kWaitForever, false, status);
    // Tested before the lock is taken, so a stop request ends the thread without a further service
    // call.
    if (__atomic_load_n(&stop_, __ATOMIC_ACQUIRE) != 0) return;
    if (lock_->acquire()) {
      handler_->serviceInterrupt();
      lock_->release();
    }
  }
}

}  // namespace nInterrupt
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
