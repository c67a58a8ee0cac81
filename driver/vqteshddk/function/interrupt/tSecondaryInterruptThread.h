// The body of a threaded handler's thread: sleeps on the wake-up event and
// runs the handler's service routine under the handler's lock.
#pragma once
#include <stdint.h>

#include "vqkora/synchronization/tWaitable.h"
#include "vqkora/thread/tThreadController.h"
#include "vqteshddk/function/interrupt/iSecondaryInterruptHandler.h"
#include "vqteshddk/function/interrupt/tTeshBoardSecondaryIsrLockThreadBased.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nInterrupt {

class tSecondaryInterruptThread : public nVQKORA000::tThreadRunnable {
 public:
  tSecondaryInterruptThread(iSecondaryInterruptHandler* handler,
                            tTeshBoardSecondaryIsrLockThreadBased* lock, nVQKORA000::tEvent* event)
      : handler_(handler), lock_(lock), event_(event), stop_(0) {}
  ~tSecondaryInterruptThread() override {}
  void run() override;
  // Seen by the thread at its next wake-up.
  void requestStop() { __atomic_store_n(&stop_, 1, __ATOMIC_RELEASE); }

 private:
  iSecondaryInterruptHandler* handler_;
  tTeshBoardSecondaryIsrLockThreadBased* lock_;
  nVQKORA000::tEvent* event_;
  uint8_t stop_;
};

}  // namespace nInterrupt
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
