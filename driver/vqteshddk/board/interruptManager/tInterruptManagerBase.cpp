/*
 * Keeps the handlers of one interrupt and calls them from the service routine. Registering and
 * unregistering take mutex_ first, which serialises the calling threads, and then the primary lock
 * just around the list change, so dispatch never meets a half-changed list. start has to provide
 * the lock before a handler can be added; after stop both calls return without touching the list.
 * Throughout, first_ is null only while handlers_ is empty, and registration, removal and counting
 * all lean on that.
 */
#include "vqteshddk/board/interruptManager/tInterruptManagerBase.h"

#include "vqkora/status/statusCodes.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nInterruptManager {

using nFunction::nInterrupt::tIsrLockGuard;
using nVQK9K_1_1::iBaseInterruptHandler;

tInterruptManagerBase::tInterruptManagerBase(nVQKORAS100::tStatus& status)
    : first_(nullptr), lock_(nullptr) {
  mutex_.create(status);
  if (status.isNotFatal()) handlers_.reserve(decltype(handlers_)::kInitialCapacity, status);
}

tInterruptManagerBase::~tInterruptManagerBase() {}

void tInterruptManagerBase::start(nVQKORAS100::tStatus& status) {
  lock_ = createPrimaryIsrLock(status);
}

void tInterruptManagerBase::stop() {
  if (lock_ != nullptr) destroyPrimaryIsrLock();
  lock_ = nullptr;
}

tInterruptManagerBase::tPrimaryLock* tInterruptManagerBase::registerHandler(
    iBaseInterruptHandler* handler, nVQKORAS100::tStatus& status) {
  if (status.isFatal() || lock_ == nullptr) return nullptr;
  if (handler == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return nullptr;
  }
  nVQKORA000::tRecursiveMutexGuard guard(mutex_);
  if (first_ == nullptr) {
    tIsrLockGuard isr(lock_);
    first_ = handler;
  } else if (!handlers_.isFull()) {
    tIsrLockGuard isr(lock_);
    handlers_.append(handler);
  } else {
    // The larger array is allocated before the interrupt lock is taken and the old one freed after
    // it is dropped, so only the swap and the append run under it.
    iBaseInterruptHandler** grown = handlers_.grown(status);
    if (grown == nullptr) return nullptr;
    iBaseInterruptHandler** old = nullptr;
    {
      tIsrLockGuard isr(lock_);
      old = handlers_.swapIn(grown);
      handlers_.append(handler);
    }
    delete[] old;
  }
  return lock_;
}

void tInterruptManagerBase::unregisterHandler(iBaseInterruptHandler* handler,
                                              nVQKORAS100::tStatus& status) {
  if (lock_ == nullptr) return;
  // A separate status lets removal run even when the caller's status is already fatal.
  nVQKORAS100::tStatus scratch;
  if (handler == nullptr) {
    VQ_SET_CODE(scratch, nVQKORA000::kStatusInvalidArgument);
  } else {
    nVQKORA000::tRecursiveMutexGuard guard(mutex_);
    if (handler == first_) {
      tIsrLockGuard isr(lock_);
      // The last array entry moves up to keep first_ filled: with A first and B, C in the array,
      // removing A leaves C first and B in the array.
      first_ = handlers_.count() > 0 ? handlers_.takeLast() : nullptr;
    } else {
      const uint64_t index = handlers_.find(handler);
      if (index == handlers_.count()) {
        VQ_SET_CODE(scratch, kStatusNoSuchChannel);
      } else {
        tIsrLockGuard isr(lock_);
        handlers_.removeAt(index);
      }
    }
  }
  status.merge(scratch);
}

uint32_t tInterruptManagerBase::getNumberOfHandlers() {
  return first_ == nullptr ? 0 : 1 + static_cast<uint32_t>(handlers_.count());
}

bool tInterruptManagerBase::dispatch() {
  bool claimed = false;
  if (first_ != nullptr && first_->isItMine()) {
    first_->handleInterrupt();
    claimed = true;
  }
  // The walk goes on after a claim, because several handlers may have an interrupt pending at
  // once.
  for (uint64_t i = 0; i < handlers_.count(); ++i) {
    iBaseInterruptHandler* h = handlers_.at(i);
    if (h->isItMine()) {
      h->handleInterrupt();
      claimed = true;
    }
  }
  return claimed;
}

}  // namespace nInterruptManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
