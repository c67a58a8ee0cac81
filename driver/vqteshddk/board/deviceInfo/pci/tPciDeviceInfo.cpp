/*
 * Answers questions about the board's PCI identity by reading the device's info block on each
 * call, and hands out accessors that each start at offset 0 of one BAR. Every accessor handed out
 * is linked into a list headed by outstanding_, which the mutex guards. Giving one back unlinks
 * and deletes it, and the destructor deletes those still listed, so a caller must not use an
 * accessor after this object is gone.
 */
#include "vqteshddk/board/deviceInfo/pci/tPciDeviceInfo.h"

#include "vqkora/cppNewDelete/newDelete.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nDeviceInfo {
namespace nPci {

using nFunction::nIoAccessor::nPci::tIoAccessorMapped;

// The list link lives in the accessor itself, so listing one needs no second allocation that could
// fail.
struct tPciDeviceInfo::tOwnedAccessor : public tIoAccessorMapped {
  tOwnedAccessor(nVQKORA000::tPCIDevice* device, uint8_t bar, uint64_t size,
                 nVQKORAS100::tStatus& status)
      : tIoAccessorMapped(device, bar, 0, size, status), next(nullptr) {}
  tOwnedAccessor* next;
};

tPciDeviceInfo::tPciDeviceInfo(nVQKORA000::tPCIDevice* device, nVQKORAS100::tStatus& status)
    : device_(device), outstanding_(nullptr) {
  mutex_.create(status);
}

tPciDeviceInfo::~tPciDeviceInfo() {
  while (outstanding_ != nullptr) {
    // The link is read before the delete because it is part of the object being freed.
    tOwnedAccessor* a = outstanding_;
    outstanding_ = a->next;
    delete a;
  }
}

uint16_t tPciDeviceInfo::getVendorNumber() { return device_->getPCIInfo().vendorId; }
uint8_t tPciDeviceInfo::getBusNumber() { return device_->getPCIInfo().busNumber; }
uint8_t tPciDeviceInfo::getDeviceNumber() { return device_->getPCIInfo().deviceNumber; }
uint8_t tPciDeviceInfo::getFunctionNumber() { return device_->getPCIInfo().functionNumber; }
// A link width of zero is taken to mean conventional PCI.
bool tPciDeviceInfo::isPciExpress() { return device_->getPCIInfo().currentLinkWidth != 0; }
uint32_t tPciDeviceInfo::getIrql() { return device_->getPCIInfo().interruptNumber; }
uint8_t tPciDeviceInfo::getNumberOfMemoryWindows() { return device_->getPCIInfo().memoryBarCount; }

uint64_t tPciDeviceInfo::getMemoryWindowAddress(uint8_t window) {
  const nVQKORA000::tPCIInfoBlock& block = device_->getPCIInfo();
  // The window must lie below both the reported count and the six BARs of a PCI header. With a
  // count of 3, window 3 yields 0.
  return window < block.memoryBarCount && window < 6 ? block.memoryBars[window].start : 0;
}

uint64_t tPciDeviceInfo::getMemoryWindowSize(uint8_t window) {
  const nVQKORA000::tPCIInfoBlock& block = device_->getPCIInfo();
  return window < block.memoryBarCount && window < 6 ? block.memoryBars[window].size : 0;
}

nVQK9K_1_1::iIoAccessor* tPciDeviceInfo::getWindowAccessor(uint8_t window,
                                                          nVQKORAS100::tStatus& status) {
  if (status.isFatal() || !mutex_.isCreated()) return nullptr;
  // The allocation has its own status, so the caller's status carries the outcome of the mapping,
  // while a failed allocation shows as the null result.
  nVQKORAS100::tStatus allocation;
  auto* accessor = new (VQ_NEW_ARGS(allocation))
      tOwnedAccessor(device_, window, getMemoryWindowSize(window), status);
  if (accessor == nullptr) return nullptr;
  nVQKORA000::tRecursiveMutexGuard guard(mutex_);
  accessor->next = outstanding_;
  outstanding_ = accessor;
  return accessor;
}

void tPciDeviceInfo::releaseWindowAccessor(uint8_t, nVQK9K_1_1::iIoAccessor* accessor) {
  if (accessor == nullptr || !mutex_.isCreated()) return;
  tOwnedAccessor* found = nullptr;
  {
    nVQKORA000::tRecursiveMutexGuard guard(mutex_);
    // link points at the pointer that leads to the current entry, so the head and a middle entry
    // are unlinked by the same assignment.
    for (tOwnedAccessor** link = &outstanding_; *link != nullptr; link = &(*link)->next) {
      // The caller's pointer is only compared, not followed, so one that is not listed leaves
      // found null.
      if (static_cast<nVQK9K_1_1::iIoAccessor*>(*link) == accessor) {
        found = *link;
        *link = found->next;
        break;
      }
    }
  }
  // The delete runs after the lock is dropped, which keeps the accessor's teardown out of the
  // critical section. Deleting null does nothing.
  delete found;
}

uint32_t tPciDeviceInfo::getOutstandingAccessors() const {
  if (!mutex_.isCreated()) return 0;
  nVQKORA000::tRecursiveMutexGuard guard(mutex_);
  uint32_t n = 0;
  for (const tOwnedAccessor* a = outstanding_; a != nullptr; a = a->next) ++n;
  return n;
}

}  // namespace nPci
}  // namespace nDeviceInfo
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
