// The board interrupt's handler list: a first handler and an array of
// further ones, changed under the primary lock so the service routine
// always sees a consistent list, and dispatched in the routine.
#pragma once
#include <stdint.h>

#include "vqk9k/iBaseInterruptHandler.h"
#include "vqkora/synchronization/tMutex.h"
#include "vqteshddk/board/interruptManager/tHandlerVector.h"
#include "vqteshddk/function/interrupt/tTeshBoardPrimaryIsrLock.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nInterruptManager {

class tInterruptManagerBase {
 public:
  using tPrimaryLock = nFunction::nInterrupt::tTeshBoardPrimaryIsrLock;

  explicit tInterruptManagerBase(nVQKORAS100::tStatus& status);
  virtual ~tInterruptManagerBase();

  // Reserve and release the interrupt.
  virtual void start(nVQKORAS100::tStatus& status);
  virtual void stop();
  virtual void enableInterrupts(nVQKORAS100::tStatus& status) = 0;
  virtual void disableInterrupts(nVQKORAS100::tStatus& status) = 0;
  // The primary lock, or null when the interrupt is not reserved (no code).
  virtual tPrimaryLock* registerHandler(nVQK9K_1_1::iBaseInterruptHandler* handler,
                                        nVQKORAS100::tStatus& status);
  virtual void unregisterHandler(nVQK9K_1_1::iBaseInterruptHandler* handler,
                                 nVQKORAS100::tStatus& status);
  virtual uint32_t getInterruptLevel() = 0;
  virtual uint32_t getNumberOfHandlers();
  virtual tPrimaryLock* createPrimaryIsrLock(nVQKORAS100::tStatus& status) = 0;
  virtual void destroyPrimaryIsrLock() = 0;
  // In the service routine: true when a handler claimed the interrupt.
  virtual bool dispatch();

  tPrimaryLock* getPrimaryLock() const { return lock_; }
  uint64_t getHandlerCapacity() const { return handlers_.capacity(); }

 protected:
  nVQK9K_1_1::iBaseInterruptHandler* first_;
  tHandlerVector<nVQK9K_1_1::iBaseInterruptHandler> handlers_;
  nVQKORA000::tRecursiveMutex mutex_;
  tPrimaryLock* lock_;
};

}  // namespace nInterruptManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
