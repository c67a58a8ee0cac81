/*
 * Keeps a shadow of each flash controller register: setters change the shadow alone, flush carries
 * it to the hardware and refresh loads it back. Each register works out once, at construction,
 * whether its four bytes fit the mapped window; outside it, an error is set in place of an access.
 */
#include "source/nonvolatileMemory/flashRegisters/S25FlashRegMap.h"

#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/status/statusCodes.h"

namespace zorvikRegMaps {

using nVQKORAS100::tStatus;
using vqzorvikkbd::nVQKORA000::kStatusNotFound;

// The end of the register is summed in 64 bits so that a large base can't wrap and pass the check:
// base 0x300 and offset 0x10 need a window of at least 0x314 bytes.
tS25FlashRegister::tS25FlashRegister(tS25FlashRegMap* map, uint32_t offset,
                                     uint32_t clearAfterWrite)
    : map_(map),
      hardwareAddress_(map->getBase() + offset),
      shadow_(0),
      clearAfterWrite_(clearAfterWrite),
      dirty_(0),
      accessible_(static_cast<uint64_t>(map->getBase()) + offset + 4 <= map->getWindowSize()) {}

void tS25FlashRegister::set(uint32_t value) {
  // An equal value doesn't mark the register dirty, so writing it again takes a forced flush.
  if (value != shadow_) {
    shadow_ = value;
    dirty_ = 1;
  }
}

// The mask is unshifted: mask 0x3, shift 4 and value 2 turn shadow 0xFF into 0xEF.
void tS25FlashRegister::setField(uint32_t mask, uint32_t shift, uint32_t value) {
  set((shadow_ & ~(mask << shift)) | ((value & mask) << shift));
}

void tS25FlashRegister::flush(tStatus& status, bool force) {
  if (status.isFatal() || (dirty_ == 0 && !force)) return;
  if (accessible_ == 0) {
    VQ_SET_CODE(status, kStatusNotFound);
    return;
  }
  nVQKIX100_memoryWrite32(
      reinterpret_cast<volatile void*>(map_->getMappedAddress() + hardwareAddress_), shadow_);
  // Dropping the strobe bits makes the next set of the start bit count as a change: 0x104 leaves
  // 0x004.
  shadow_ &= ~clearAfterWrite_;
  dirty_ = 0;
}

void tS25FlashRegister::refresh(tStatus& status) {
  if (status.isFatal()) return;
  if (accessible_ == 0) {
    VQ_SET_CODE(status, kStatusNotFound);
    return;
  }
  shadow_ = nVQKIX100_memoryRead32(
      reinterpret_cast<const volatile void*>(map_->getMappedAddress() + hardwareAddress_));
  dirty_ = 0;
}

void tS25FlashRegister::reinitialize() {
  shadow_ = 0;
  dirty_ = 0;
}

tS25FlashRegMap::tS25FlashRegMap(uint64_t mappedAddress, uint64_t windowSize, uint32_t base)
    : mappedAddress_(mappedAddress),
      windowSize_(windowSize),
      base_(base),
      address(this, kAddress),
      writeData(this, kWriteData),
      readData(this, kReadData),
      capability(this, kCapability),
      controlStatus(this, kControlStatus, kStartBit) {}

void tS25FlashRegMap::reinitialize() {
  address.reinitialize();
  writeData.reinitialize();
  readData.reinitialize();
  capability.reinitialize();
  controlStatus.reinitialize();
}

}  // namespace zorvikRegMaps
