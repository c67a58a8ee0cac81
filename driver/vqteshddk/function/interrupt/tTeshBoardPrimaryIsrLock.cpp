#include "vqteshddk/function/interrupt/tTeshBoardPrimaryIsrLock.h"

#include "vqkora/kix/nVQKIX_sync.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nInterrupt {

// The saved state goes into the shared record: only the holder touches it.
bool tTeshBoardPrimaryIsrLock::acquire() {
  record_->savedState = nVQKIX110_acquireSpinLockInterrupt(record_->spinLock);
  return true;
}

void tTeshBoardPrimaryIsrLock::release() {
  nVQKIX110_releaseSpinLockInterrupt(record_->spinLock, record_->savedState);
}

}  // namespace nInterrupt
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
