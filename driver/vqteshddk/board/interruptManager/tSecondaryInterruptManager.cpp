/*
 * Wraps each handler in a tDpc, registers that object with the interrupt manager in the handler's
 * place, and keeps it in dpcs_ so it can be found again by handler. mutex_ is held across both
 * steps, so the two lists change together as seen by other callers. The tDpc objects belong to
 * this class from creation until unregisterHandler destroys them.
 */
#include "vqteshddk/board/interruptManager/tSecondaryInterruptManager.h"

#include "vqkora/status/statusCodes.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nInterruptManager {

tSecondaryInterruptManager::tSecondaryInterruptManager(tInterruptManagerBase* interruptManager,
                                                       void* device,
                                                       nVQKORAS100::tStatus& status)
    : interruptManager_(interruptManager), device_(device) {
  mutex_.create(status);
  if (status.isNotFatal()) dpcs_.reserve(decltype(dpcs_)::kInitialCapacity, status);
}

tSecondaryInterruptManager::~tSecondaryInterruptManager() {}

nFunction::nInterrupt::iTeshBoardIsrLock* tSecondaryInterruptManager::registerHandler(
    tHandler* handler, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (handler == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return nullptr;
  }
  if (!mutex_.isCreated()) {
    VQ_SET_CODE(status, nVQKORA000::kStatusOutOfMemory);
    return nullptr;
  }
  nVQKORA000::tRecursiveMutexGuard guard(mutex_);
  // Room is made before the object exists, so the append at the end needs no allocation and cannot
  // fail once the interrupt manager knows the object.
  if (dpcs_.isFull()) {
    tDpc** grown = dpcs_.grown(status);
    if (grown == nullptr) return nullptr;
    // No interrupt lock is needed for this swap: dispatch walks the interrupt manager's own list,
    // not dpcs_.
    delete[] dpcs_.swapIn(grown);
  }
  tDpc* dpc = tDpc::create(handler, status);
  if (dpc == nullptr) return nullptr;
  interruptManager_->registerHandler(dpc, status);
  if (status.isFatal()) {
    tDpc::destroy(dpc);
    return nullptr;
  }
  dpcs_.append(dpc);
  return dpc->getLock();
}

void tSecondaryInterruptManager::unregisterHandler(tHandler* handler,
                                                   nVQKORAS100::tStatus& status) {
  // Collects this call's result apart, so a fatal status on entry does not keep the handler
  // registered.
  nVQKORAS100::tStatus scratch;
  if (handler == nullptr) {
    VQ_SET_CODE(scratch, nVQKORA000::kStatusInvalidArgument);
  } else if (mutex_.isCreated()) {
    nVQKORA000::tRecursiveMutexGuard guard(mutex_);
    uint64_t index = 0;
    while (index < dpcs_.count() && dpcs_.at(index)->getHandler() != handler) ++index;
    if (index == dpcs_.count()) {
      VQ_SET_CODE(scratch, kStatusNotRegistered);
    } else if (dpcs_.at(index)->isCallerTheThread()) {
      VQ_SET_CODE(scratch, nVQKORA000::kStatusInvalidForDevice);
    } else {
      tDpc* dpc = dpcs_.at(index);
      // This comes before the destroy because the interrupt manager holds a plain pointer, which
      // dispatch would otherwise call after the object is gone.
      interruptManager_->unregisterHandler(dpc, scratch);
      tDpc::destroy(dpc);
      dpcs_.removeAt(index);
    }
  } else {
    // Without a mutex registerHandler refuses everything, so no handler can be found here.
    VQ_SET_CODE(scratch, kStatusNotRegistered);
  }
  status.merge(scratch);
}

tSecondaryInterruptManager::tDpc* tSecondaryInterruptManager::find(const tHandler* handler) const {
  for (uint64_t i = 0; i < dpcs_.count(); ++i) {
    if (dpcs_.at(i)->getHandler() == handler) return dpcs_.at(i);
  }
  return nullptr;
}

}  // namespace nInterruptManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
