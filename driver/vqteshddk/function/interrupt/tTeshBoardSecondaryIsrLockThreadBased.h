// The lock of a threaded handler: a recursive mutex its thread holds
// around the handler's service routine.
#pragma once
#include "vqkora/synchronization/tMutex.h"
#include "vqteshddk/function/interrupt/iTeshBoardIsrLock.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nInterrupt {

class tTeshBoardSecondaryIsrLockThreadBased : public iTeshBoardIsrLock {
 public:
  tTeshBoardSecondaryIsrLockThreadBased() {}
  ~tTeshBoardSecondaryIsrLockThreadBased() override { mutex_.destroy(); }
  void create(nVQKORAS100::tStatus& status) { mutex_.create(status); }
  void destroy() { mutex_.destroy(); }
  bool acquire() override {
    mutex_.acquire();
    return true;
  }
  void release() override { mutex_.release(); }

 private:
  nVQKORA000::tRecursiveMutex mutex_;
};

}  // namespace nInterrupt
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
