/*
 * Runs the board's interrupt from reservation to dispatch. attach fetches the bridge window,
 * builds the status-area object isp_ and an empty DMA table, then lets the base start; detach
 * takes the interrupt down again. isr drains the queue, sending DMA words to the channel's record
 * and other words to dispatch, and then looks at the board status words. Handlers are entered and
 * removed under the primary lock, so isr does not meet a half-written record.
 */
#include "source/teshPrimitives/InterruptManager.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"
#include "vqteshddk/base/glemm/glemmBridge.h"

namespace vqzorvikkbd {

using nVQTESHDDK_4_0::nFunction::nInterrupt::tIsrLockGuard;

InterruptManager::InterruptManager(
    nVQTESHDDK_4_0::nBoard::nBoardManager::iBoardManager* boardManager, iBoardDevice* device,
    uint32_t maskA, uint32_t maskB, uint32_t statusWords, uint32_t queuePairs,
    nVQKORAS100::tStatus& status)
    : tInterruptManagerBase(status),
      device_(device),
      boardManager_(boardManager),
      table_(nullptr),
      tableSize_(0),
      bridge_(nullptr),
      window_{0, 0},
      maskA_(maskA),
      maskB_(maskB),
      enableWord_(0),
      statusWords_(statusWords),
      queuePairs_(queuePairs),
      isp_(nullptr),
      claimed_(0) {
  dmaMutex_.create(status);
}

// detach comes first, so the interrupt is given up before the records isr reads are freed.
InterruptManager::~InterruptManager() {
  detach();
  destroyDmaRecords();
}

// Threaded DMA handlers left registered would leave their threads running.
void InterruptManager::destroyDmaRecords() {
  for (uint32_t i = 0; i < tableSize_; ++i) tDpc::destroy(table_[i].threaded);
  delete[] table_;
  table_ = nullptr;
  tableSize_ = 0;
}

void InterruptManager::attach(nVQKORAS100::tStatus& status) {
  // A repeated attach is a silent no-op, as is one on a fatal status or without a device or board
  // manager.
  if (status.isFatal() || isp_ != nullptr || device_ == nullptr || boardManager_ == nullptr) {
    return;
  }
  bridge_ = boardManager_->getBridgeAccessor(status);
  if (status.isFatal() || bridge_ == nullptr) return;
  window_.address = reinterpret_cast<uint64_t>(bridge_->getMappedPointer(status));
  window_.size = bridge_->getWindowSize(status);
  const bool msi = device_->getPCIDevice()->getPCIInfo().msiFlag != 0;
  isp_ = new (VQ_NEW_ARGS(status)) nVQKORA000::tGLEMMInterruptManagerISP(
      &window_, device_->getDMAConfiguration(), statusWords_, queuePairs_, msi, status);
  if (status.isFatal()) {
    delete isp_;
    isp_ = nullptr;
    return;
  }
  const uint32_t count = nVQTESHDDK_4_0::nGlemm::getDmaChannelCount(bridge_, status);
  if (status.isFatal()) return;
  // The table is sized by the bridge's channel count and reallocated only when that count has
  // changed.
  if (count != tableSize_) {
    destroyDmaRecords();
    table_ = new (VQ_NEW_ARGS(status)) tDmaRecord[count];
    if (table_ == nullptr) return;
    tableSize_ = count;
  } else {
    // A table kept from an earlier attach starts empty too: its threaded
    // handlers go with their records (no interrupt is reserved meanwhile).
    for (uint32_t i = 0; i < tableSize_; ++i) tDpc::destroy(table_[i].threaded);
  }
  for (uint32_t i = 0; i < tableSize_; ++i) table_[i] = tDmaRecord{nullptr, nullptr, 0};
  // Last, so that the table and isp_ are ready before an interrupt can arrive. The qualified name
  // is needed because this class overrides start with an empty body.
  tInterruptManagerBase::start(status);
}

// Takes no status, so an earlier error cannot stop the tear-down. The maskA_ bits are cleared
// while isp_ still exists, the base is stopped next, and only then is isp_ deleted, since isr uses
// it.
void InterruptManager::detach() {
  nVQKORAS100::tStatus scratch;
  if (isp_ != nullptr) disableInterrupts(scratch);
  tInterruptManagerBase::stop();
  delete isp_;
  isp_ = nullptr;
  if (bridge_ != nullptr) boardManager_->releaseBridgeAccessor(bridge_);
  bridge_ = nullptr;
}

InterruptManager::tPrimaryLock* InterruptManager::createPrimaryIsrLock(
    nVQKORAS100::tStatus& status) {
  nVQKORA000::tPCIDevice* pci = device_->getPCIDevice();
  nVQKORA000::tInterruptLockRecord* record =
      pci->reserveInterruptLocked(this, status, kReserveFlags);
  if (record == nullptr) return nullptr;
  auto* lock = new (VQ_NEW_ARGS(status)) tPrimaryLock(record);
  // With no lock object to hold the record, destroyPrimaryIsrLock could not release it later, so
  // it goes back here.
  if (lock == nullptr) pci->releaseInterrupt(record);
  return lock;
}

void InterruptManager::destroyPrimaryIsrLock() {
  if (lock_ == nullptr) return;
  device_->getPCIDevice()->releaseInterrupt(lock_->getRecord());
  delete lock_;
  lock_ = nullptr;
}

void InterruptManager::enable(uint32_t mask, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (isp_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  // Both mask groups share one word: with 0x1 set, enabling 0x4 writes 0x5, and disabling 0x1 then
  // leaves 0x4.
  enableWord_ |= mask;
  writeEnableWord();
}

void InterruptManager::disable(uint32_t mask) {
  if (isp_ == nullptr) return;
  enableWord_ &= ~mask;
  writeEnableWord();
}

// Without a reserved interrupt there is no lock, and no service routine
// that could run meanwhile.
void InterruptManager::writeEnableWord() {
  tIsrLockGuard guard(lock_);
  isp_->configureInterrupt(enableWord_);
}

// Around sleep and wake the interrupt is still reserved: an interrupt that
// arrives meanwhile must not find the status area half stopped or half
// restarted, so both run under the primary lock like every other change.
void InterruptManager::deactivate() {
  if (isp_ == nullptr) return;
  tIsrLockGuard guard(lock_);
  // enableWord_ is left alone, which lets reactivate write the same enables back.
  isp_->deactivate();
}

void InterruptManager::reactivate() {
  if (isp_ == nullptr) return;
  {
    tIsrLockGuard guard(lock_);
    isp_->reactivate();
  }
  writeEnableWord();
}

// Accepts one handler per channel, and only while the primary lock exists. The returned lock
// belongs to the place the handler runs in: the thread's lock for a threaded handler, the primary
// lock otherwise.
InterruptManager::iIsrLock* InterruptManager::registerDmaInterruptHandler(
    iDmaInterruptHandler* handler, bool threaded, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (handler == nullptr || lock_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return nullptr;
  }
  const uint32_t channel = handler->getDmaChannel();
  if (channel >= tableSize_) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return nullptr;
  }
  nVQKORA000::tRecursiveMutexGuard guard(dmaMutex_);
  if (table_[channel].handler != nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return nullptr;
  }
  tDpc* dpc = nullptr;
  if (threaded) {
    // Made before the primary lock is taken, so the service routine is not held off while the
    // thread is set up.
    dpc = tDpc::create(handler, status);
    if (dpc == nullptr) return nullptr;
  }
  {
    tIsrLockGuard isr(lock_);
    table_[channel] = tDmaRecord{handler, dpc, static_cast<uint8_t>(threaded ? 0 : 1)};
  }
  if (dpc != nullptr) return dpc->getLock();
  return lock_;
}

void InterruptManager::unregisterDmaInterruptHandler(iDmaInterruptHandler* handler,
                                                     nVQKORAS100::tStatus& status) {
  // A separate status lets the removal go ahead even when the caller's is already fatal; the
  // outcome is merged at the end.
  nVQKORAS100::tStatus scratch;
  const uint32_t channel = handler != nullptr ? handler->getDmaChannel() : 0;
  if (handler == nullptr || lock_ == nullptr || channel >= tableSize_) {
    VQ_SET_CODE(scratch, nVQKORA000::kStatusInvalidArgument);
  } else {
    nVQKORA000::tRecursiveMutexGuard guard(dmaMutex_);
    tDmaRecord& record = table_[channel];
    if (record.handler != handler) {
      VQ_SET_CODE(scratch, nVQTESHDDK_4_0::kStatusNotRegistered);
    } else if (record.threaded != nullptr && record.threaded->isCallerTheThread()) {
      // Joining the calling thread would never return.
      VQ_SET_CODE(scratch, nVQKORA000::kStatusInvalidForDevice);
    } else {
      tDpc* dpc = record.threaded;
      {
        tIsrLockGuard isr(lock_);
        // Cleared under the primary lock, so isr can no longer reach the handler; its thread is
        // destroyed afterwards, outside that lock.
        record = tDmaRecord{nullptr, nullptr, 0};
      }
      tDpc::destroy(dpc);
    }
  }
  status.merge(scratch);
}

// The caller must have checked the channel against tableSize_. onInterruptWord runs in the service
// routine for both kinds of handler; only the servicing after it differs.
void InterruptManager::serviceDmaWord(uint32_t word) {
  const uint32_t channel = word & kChannelMask;
  const tDmaRecord& record = table_[channel];
  if (record.handler == nullptr) return;
  record.handler->onInterruptWord(word);
  if (record.runInIsr != 0) {
    record.handler->serviceInterrupt();
  } else {
    record.threaded->handleInterrupt();
  }
}

bool InterruptManager::isr(void*) {
  if (isp_ == nullptr || !isp_->claimInterrupt()) return false;
  bool handled = false;
  for (;;) {
    const uint32_t word = isp_->dequeueInterrupt();
    // A valid word has its top bit set and is not 0xFFFFFFFF. 0xD0000003 is a DMA word for channel
    // 3 with another word behind it, 0x90000003 is the same but last, and 0 ends the walk.
    if (static_cast<int32_t>(word) >= -1) break;
    if ((word & kDmaWord) != 0) {
      // A channel past the table has no record: the word is skipped.
      if ((word & kChannelMask) < tableSize_) {
        serviceDmaWord(word);
        handled = true;
      }
    } else if (dispatch()) {
      handled = true;
    }
    if ((word & kMoreWords) == 0) break;
  }
  // One non-zero board word is enough to leave the interrupt off here; acknowledgeBoardInterrupt
  // turns it on again.
  bool boardWordSeen = false;
  const volatile uint64_t* board = getBoardStatusPointer();
  for (uint32_t i = 0; board != nullptr && i < statusWords_; ++i) {
    if (board[i] == 0) continue;
    if (dispatch()) handled = true;
    boardWordSeen = true;
  }
  // A board status word is finished by the board handler's thread.
  if (!boardWordSeen) isp_->reenableInterrupt();
  return handled;
}

const volatile uint64_t* InterruptManager::getBoardStatusPointer() {
  if (isp_ == nullptr || isp_->getArea() == nullptr) return nullptr;
  // The board words start two area elements per queue pair into the area: 4 pairs skip 8 elements.
  return reinterpret_cast<const volatile uint64_t*>(isp_->getArea() + 2 * queuePairs_);
}

bool InterruptManager::isBoardInterruptClaimed() {
  return __atomic_load_n(&claimed_, __ATOMIC_ACQUIRE) != 0;
}

void InterruptManager::claimBoardInterrupt() { __atomic_store_n(&claimed_, 1, __ATOMIC_RELEASE); }

void InterruptManager::acknowledgeBoardInterrupt() {
  if (isp_ == nullptr) return;
  tIsrLockGuard guard(lock_);
  // Cleared before re-enabling: an interrupt arriving at once would otherwise find the flag still
  // set and be refused as already claimed.
  __atomic_store_n(&claimed_, 0, __ATOMIC_RELEASE);
  isp_->reenableInterrupt();
}

}  // namespace vqzorvikkbd
