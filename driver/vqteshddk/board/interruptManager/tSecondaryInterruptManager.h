// Registers threaded handlers with the interrupt manager: each gets its own
// thread, woken from the service routine.
#pragma once
#include "vqkora/synchronization/tMutex.h"
#include "vqteshddk/board/interruptManager/tHandlerVector.h"
#include "vqteshddk/board/interruptManager/tInterruptManagerBase.h"
#include "vqteshddk/function/interrupt/tSecondaryIsrDpc.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nInterruptManager {

class tSecondaryInterruptManager {
 public:
  using tDpc = nFunction::nInterrupt::tSecondaryIsrDpc;
  using tHandler = nFunction::nInterrupt::iSecondaryInterruptHandler;

  // device: kept for the handlers' owner, not used here.
  tSecondaryInterruptManager(tInterruptManagerBase* interruptManager, void* device,
                             nVQKORAS100::tStatus& status);
  // Entries still registered are not destroyed.
  virtual ~tSecondaryInterruptManager();
  // The handler's lock, or null.
  virtual nFunction::nInterrupt::iTeshBoardIsrLock* registerHandler(tHandler* handler,
                                                                    nVQKORAS100::tStatus& status);
  // From the handler's own service routine this would join the calling
  // thread: refused with -52003, the handler stays registered.
  virtual void unregisterHandler(tHandler* handler, nVQKORAS100::tStatus& status);

  uint64_t getCount() const { return dpcs_.count(); }
  // For tests: the threaded object of a handler, or null.
  tDpc* find(const tHandler* handler) const;

 private:
  tHandlerVector<tDpc> dpcs_;
  nVQKORA000::tRecursiveMutex mutex_;
  tInterruptManagerBase* interruptManager_;
  void* device_;
};

}  // namespace nInterruptManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
