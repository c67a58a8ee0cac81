/*
 * Keeps self-calibration in two alternating copies, with active_ telling which one reads come
 * from. Before first use, settle takes active_ from the stored selector or creates a selector when
 * that is corrupt, and settled_ records that this succeeded. write stages new data in the inactive
 * copy only, and flush stores that copy and then switches the selector to it. Reads between write
 * and flush therefore still see the old data.
 */
#include "source/nonvolatileMemory/SelfCalSectorsManager.h"

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;
using nVQKORA000::kStatusHardwareNotReady;

// Members are initialised in the order of their declaration, so both addresses are set before the
// windows that take them, and the windows before the blocks that point to them.
SelfCalSectorsManager::SelfCalSectorsManager(ZorvikFlashMemory* flash, uint32_t tag,
                                             uint32_t regionAddress, uint32_t regionSize,
                                             tStatus& status)
    : secondCopyAddress_(regionAddress + kSecondCopyOffset),
      selectorAddress_(regionAddress + kSelectorOffset),
      firstWindow_(flash, regionAddress, status),
      secondWindow_(flash, secondCopyAddress_, status),
      selectorWindow_(flash, selectorAddress_, status),
      firstCopy_(&firstWindow_, tag, kCopyCapacity, status),
      secondCopy_(&secondWindow_, tag, kCopyCapacity, status),
      selector_(&selectorWindow_, tag, kSelectorCapacity, status),
      // Until a selector is read, the first copy; a commit waits for the
      // selector to be settled (see settle).
      active_(1),
      settled_(0) {
  if (regionSize < kMinimumRegionSize) VQ_SET_CODE(status, kStatusHardwareNotReady);
}

void SelfCalSectorsManager::writeSelector(uint8_t value, tStatus& status) {
  selector_.write(0, &value, 1, status);
  selector_.flushAll(status);
  // active_ follows only a stored selector. After a failed store, reads stay on the copy that was
  // active before.
  if (status.isNotFatal()) active_ = value;
}

void SelfCalSectorsManager::createSelector(uint8_t value, tStatus& status) {
  if (status.isFatal()) return;
  // Set before the store, unlike in writeSelector, so reads use the chosen copy even when the new
  // selector cannot be written.
  active_ = value;
  selector_.setData(1, nullptr, status);
  writeSelector(value, status);
  selector_.flushAll(status);
}

void SelfCalSectorsManager::loadSelector(tStatus& status) {
  // Neither valid value, so a read that delivers nothing cannot pass for a choice of copy.
  uint8_t value = 0xFF;
  selector_.readRaw(0, &value, 1, status);
  if (status.isFatal()) return;
  // Settled even for a value other than 0 or 1: active_ then stays as it was, and the error is
  // reported once instead of at each use.
  settled_ = 1;
  if (value == 0 || value == 1) {
    active_ = value;
  } else {
    // Kept until the next commit overwrites it.
    VQ_SET_CODE(status, kStatusHardwareNotReady);
  }
}

void SelfCalSectorsManager::settle(tStatus& status) {
  if (status.isFatal()) return;
  if (!selector_.isCorrupt()) {
    loadSelector(status);
    return;
  }
  // No valid selector. A cut first commit (or a flipped bit) can leave the
  // second copy the only intact one: name it rather than a broken first.
  const uint8_t value = firstCopy_.isCorrupt() && !secondCopy_.isCorrupt() ? 0 : 1;
  // The second copy is named only when it alone is intact. With both intact, both corrupt or only
  // the first intact, the value is 1.
  createSelector(value, status);
  if (status.isNotFatal()) settled_ = 1;
}

bool SelfCalSectorsManager::isCorrupt() {
  if (settled_ == 0) {
    // The method has no status to report in, so errors from settling end here and show up only in
    // settled_.
    tStatus scratch;
    settle(scratch);
  }
  if (selector_.isCorrupt()) return true;
  if (settled_ == 0) return false;   // the selector cannot be read
  return getActiveCopy().isCorrupt();
}

bool SelfCalSectorsManager::reload(tStatus& status) {
  if (status.isFatal()) return false;
  // Forces the choice of copy to be made again before that copy is reloaded.
  settled_ = 0;
  settle(status);
  return getActiveCopy().reload(status);
}

uint32_t SelfCalSectorsManager::read(tUserBuffer& destination, tStatus& status) {
  if (settled_ == 0) settle(status);
  return getActiveCopy().read(kHeaderSize, destination, status);
}

void SelfCalSectorsManager::write(tUserBuffer& source, uint64_t time, uint32_t value,
                                  tStatus& status) {
  if (settled_ == 0) settle(status);
  vqhevra::Block& staged = getInactiveCopy();
  staged.setData(kHeaderSize, &source, status);
  staged.write(kTimeOffset, &time, sizeof time, status);
  staged.write(kValueOffset, &value, sizeof value, status);
}

void SelfCalSectorsManager::flush(tStatus& status) {
  // A commit with the active copy unknown could overwrite the newest data.
  if (settled_ == 0) settle(status);
  getInactiveCopy().flushAll(status);
  // The XOR swaps 1 and 0. With active_ at 1, the second copy has just been stored, so the
  // selector becomes 0 and the next commit goes to the first copy.
  writeSelector(active_ ^ 1, status);
}

uint32_t SelfCalSectorsManager::getSize(tStatus& status) {
  if (status.isFatal()) return 0;
  if (settled_ == 0) settle(status);
  const uint32_t length = getActiveCopy().getLength(status);
  if (status.isFatal()) return 0;
  if (length < kHeaderSize) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    return 0;
  }
  return length - kHeaderSize;
}

void SelfCalSectorsManager::getTime(uint64_t& time, tStatus& status) {
  if (settled_ == 0) settle(status);
  getActiveCopy().readRaw(kTimeOffset, &time, sizeof time, status);
}

void SelfCalSectorsManager::getValue(uint32_t& value, tStatus& status) {
  if (settled_ == 0) settle(status);
  getActiveCopy().readRaw(kValueOffset, &value, sizeof value, status);
}

}  // namespace vqzorvikkbd
