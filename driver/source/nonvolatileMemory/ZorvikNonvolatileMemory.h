// The board's calibration store on its serial flash. `initialize` reads the
// flash directory (a record at address 0 naming the user-data,
// self-calibration and external-calibration regions) and builds one
// section per region, or a placeholder that reports why there is none.
#pragma once
#include "source/nonvolatileMemory/NonvolatileMemory.h"
#include "source/nonvolatileMemory/S25FlashRegisterSet.h"
#include "source/nonvolatileMemory/ZorvikFlashAccessor.h"
#include "source/nonvolatileMemory/ZorvikFlashMemory.h"
#include "vqhevra/Block.h"

namespace vqzorvikkbd {

class ZorvikNonvolatileMemory : public NonvolatileMemory {
 public:
  static constexpr uint32_t kDirectoryTag = 0x1111;
  static constexpr uint32_t kUserDataTag = 0x2222;
  static constexpr uint32_t kExternalCalTag = 0x3333;
  static constexpr uint32_t kSelfCalTag = 0x4444;
  static constexpr uint32_t kDirectoryCapacity = 0x20000;
  static constexpr uint32_t kDirectoryWords = 8;
  static constexpr int64_t kStatusRegionAbsent = nVQKORA000::driverCode(0xbffa902du);

  // Touches no hardware; the register set must outlive the store.
  ZorvikNonvolatileMemory(S25FlashRegisterSet* registers, nVQKORAS100::tStatus& status);
  ~ZorvikNonvolatileMemory() override;

  void initialize(nVQKORAS100::tStatus& status) override;
  // Writes the default directory (only when it differs from the stored one).
  void format(nVQKORAS100::tStatus& status) override;

  vqhevra::iSelfCalSection* getSelfCalSection() override;
  vqhevra::iExternalCalSection* getExternalCalSection() override;
  vqhevra::iDataSection* getDataSection() override;

  ZorvikFlashMemory& getFlash() { return flash_; }

 private:
  // The two region windows, owned; destroyed after the directory Block
  // and before the directory window.
  struct tRegionWindows {
    ZorvikFlashAccessor* userData = nullptr;
    ZorvikFlashAccessor* externalCal = nullptr;
    ~tRegionWindows() { destroy(); }
    void destroy();
  };

  template <class T>
  static void installIn(T*& slot, T* object);
  // Sections before windows: a section's Block points into its window.
  void destroySections();

  ZorvikFlashMemory flash_;
  ZorvikFlashAccessor directoryWindow_;
  tRegionWindows windows_;
  vqhevra::Block directory_;
  vqhevra::iDataSection* userData_;
  vqhevra::iSelfCalSection* selfCal_;
  vqhevra::iExternalCalSection* externalCal_;
};

}  // namespace vqzorvikkbd
