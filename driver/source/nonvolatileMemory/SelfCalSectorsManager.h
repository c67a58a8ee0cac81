// Self-calibration in two copies of one record and a one-byte selector
// record naming the active copy (1 the first, 0 the second). A commit
// stores the inactive copy completely before it flips the selector, so a
// cut commit leaves the last committed data readable.
//
// Region layout: first copy at 0, second copy at 0xF0000 (windows of
// 0xF0000 bytes), selector at 0x1E0000 (window of 0x10000 bytes).
#pragma once
#include "source/nonvolatileMemory/ZorvikFlashAccessor.h"
#include "vqhevra/Block.h"
#include "vqhevra/iSelfCalSection.h"

namespace vqzorvikkbd {

class SelfCalSectorsManager : public vqhevra::iSelfCalSection {
 public:
  static constexpr uint32_t kCopyCapacity = 0xF0000;
  static constexpr uint32_t kSecondCopyOffset = 0xF0000;
  static constexpr uint32_t kSelectorOffset = 0x1E0000;
  static constexpr uint32_t kSelectorCapacity = 0x10000;
  static constexpr uint32_t kMinimumRegionSize = 0x1F0000;
  static constexpr uint32_t kHeaderSize = 12;
  static constexpr uint32_t kTimeOffset = 0;
  static constexpr uint32_t kValueOffset = 8;

  // A region below 0x1F0000 bytes reports -52018; the object is complete
  // all the same. Touches no flash.
  SelfCalSectorsManager(ZorvikFlashMemory* flash, uint32_t tag, uint32_t regionAddress,
                        uint32_t regionSize, nVQKORAS100::tStatus& status);

  bool isCorrupt() override;
  bool reload(nVQKORAS100::tStatus& status) override;
  uint32_t read(tUserBuffer& destination, nVQKORAS100::tStatus& status) override;
  void write(tUserBuffer& source, uint64_t time, uint32_t value,
             nVQKORAS100::tStatus& status) override;
  // The commit: the staged copy, then the selector.
  void flush(nVQKORAS100::tStatus& status) override;
  uint32_t getSize(nVQKORAS100::tStatus& status) override;
  void getTime(uint64_t& time, nVQKORAS100::tStatus& status) override;
  void getValue(uint32_t& value, nVQKORAS100::tStatus& status) override;

  void writeSelector(uint8_t value, nVQKORAS100::tStatus& status);
  // A fresh selector record naming `value`'s copy.
  void createSelector(uint8_t value, nVQKORAS100::tStatus& status);
  void loadSelector(nVQKORAS100::tStatus& status);
  vqhevra::Block& getActiveCopy() { return active_ == 1 ? firstCopy_ : secondCopy_; }
  vqhevra::Block& getInactiveCopy() { return active_ == 1 ? secondCopy_ : firstCopy_; }
  uint8_t getActiveFlag() const { return active_; }

 private:
  // Settles the active copy from the selector, writing a new selector when
  // the stored one is corrupt. Runs again at the next use when the
  // selector could not be read.
  void settle(nVQKORAS100::tStatus& status);

  uint32_t secondCopyAddress_;
  uint32_t selectorAddress_;
  ZorvikFlashAccessor firstWindow_;
  ZorvikFlashAccessor secondWindow_;
  ZorvikFlashAccessor selectorWindow_;
  vqhevra::Block firstCopy_;
  vqhevra::Block secondCopy_;
  vqhevra::Block selector_;
  uint8_t active_;
  uint8_t settled_;
};

}  // namespace vqzorvikkbd
