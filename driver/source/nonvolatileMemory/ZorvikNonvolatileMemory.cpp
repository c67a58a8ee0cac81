/*
 * Turns the flash directory into calibration sections: set-up reads eight words through the
 * directory Block and builds one section per address and size pair, from word 2 on. User data and
 * external calibration each get a flash window owned by the store, while self-calibration works on
 * the flash driver itself. A windowed section points into its window and the window into the
 * driver, so teardown runs in that order. The getters hand out the current section, or a shared
 * static placeholder when the slot is null.
 */
#include "source/nonvolatileMemory/ZorvikNonvolatileMemory.h"

#include "source/nonvolatileMemory/ExternalCalSection.h"
#include "source/nonvolatileMemory/SelfCalSectorsManager.h"
#include "source/nonvolatileMemory/staticPlaceholders.h"
#include "vqhevra/BlockDataSection.h"
#include "vqkora/cppNewDelete/newDelete.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;
using nVQKORA000::kStatusHardwareNotReady;

namespace {

// The default layout: user data 0x200000, self-calibration 0x600000 and
// external calibration 0x400000, 2 MiB each.
constexpr uint32_t kDefaultDirectory[ZorvikNonvolatileMemory::kDirectoryWords] = {
    0x01000000, 0x01000000, 0x200000, 0x200000, 0x600000, 0x200000, 0x400000, 0x200000};

}  // namespace

// The directory window starts at flash address 0 and takes the driver built before it; the Block
// in turn takes that window. Reordering these members would hand out objects that are not yet
// constructed.
ZorvikNonvolatileMemory::ZorvikNonvolatileMemory(S25FlashRegisterSet* registers,
                                                 tStatus& status)
    : flash_(registers, status),
      directoryWindow_(&flash_, 0, status),
      directory_(&directoryWindow_, kDirectoryTag, kDirectoryCapacity, status),
      userData_(nullptr),
      selfCal_(nullptr),
      externalCal_(nullptr) {}

// Then the directory Block, the region windows, the directory window and
// the flash driver, as the members end.
ZorvikNonvolatileMemory::~ZorvikNonvolatileMemory() { destroySections(); }

// Nulling each slot sends the getters to the static placeholders and makes a second call harmless.
void ZorvikNonvolatileMemory::destroySections() {
  delete externalCal_;
  externalCal_ = nullptr;
  delete selfCal_;
  selfCal_ = nullptr;
  delete userData_;
  userData_ = nullptr;
}

void ZorvikNonvolatileMemory::tRegionWindows::destroy() {
  delete externalCal;
  externalCal = nullptr;
  delete userData;
  userData = nullptr;
}

// The slot holds the new object before the old one is deleted, so it never points at freed memory.
template <class T>
void ZorvikNonvolatileMemory::installIn(T*& slot, T* object) {
  T* const old = slot;
  slot = object;
  delete old;
}

void ZorvikNonvolatileMemory::initialize(tStatus& status) {
  flash_.initialize(status);
  if (status.isFatal()) return;
  // A second set-up starts from nothing: no section may outlive its window.
  destroySections();
  windows_.destroy();

  if (directory_.isCorrupt()) {
    // Bring-up goes on; every calibration operation reports the directory.
    installIn<vqhevra::iDataSection>(
        userData_, new (VQ_NEW_ARGS(status)) vqhevra::NullDataSection(kStatusHardwareNotReady));
    installIn<vqhevra::iSelfCalSection>(
        selfCal_, new (VQ_NEW_ARGS(status)) NullSelfCalSection(kStatusHardwareNotReady));
    installIn<vqhevra::iExternalCalSection>(
        externalCal_, new (VQ_NEW_ARGS(status)) NullExternalCalSection(kStatusHardwareNotReady));
    return;
  }

  // With the default layout words[2] and words[3] are both 0x200000, so user data covers 0x200000
  // to 0x3FFFFF.
  uint32_t words[kDirectoryWords] = {};
  directory_.readRaw(0, words, sizeof words, status);
  if (status.isFatal()) return;

  // A size of 0 marks the region as absent, whatever its address word holds.
  if (words[3] != 0) {
    installIn(windows_.userData, new (VQ_NEW_ARGS(status)) ZorvikFlashAccessor(&flash_, words[2],
                                                                            status));
    // Leaving here keeps userData_ null, so getDataSection falls back to the static placeholder;
    // the later sections are not built either.
    if (status.isFatal()) return;
    installIn<vqhevra::iDataSection>(
        userData_, new (VQ_NEW_ARGS(status))
                       vqhevra::BlockDataSection(windows_.userData, kUserDataTag, words[3], status));
  } else {
    installIn<vqhevra::iDataSection>(
        userData_, new (VQ_NEW_ARGS(status)) vqhevra::NullDataSection(kStatusRegionAbsent));
  }

  if (words[5] != 0) {
    installIn<vqhevra::iSelfCalSection>(
        selfCal_, new (VQ_NEW_ARGS(status))
                      SelfCalSectorsManager(&flash_, kSelfCalTag, words[4], words[5], status));
  } else {
    installIn<vqhevra::iSelfCalSection>(
        selfCal_, new (VQ_NEW_ARGS(status)) NullSelfCalSection(kStatusRegionAbsent));
  }

  if (words[7] != 0) {
    installIn(windows_.externalCal,
              new (VQ_NEW_ARGS(status)) ZorvikFlashAccessor(&flash_, words[6], status));
    if (status.isFatal()) return;
    installIn<vqhevra::iExternalCalSection>(
        externalCal_, new (VQ_NEW_ARGS(status)) ExternalCalSection(
                          windows_.externalCal, kExternalCalTag, words[7], status));
  } else {
    installIn<vqhevra::iExternalCalSection>(
        externalCal_, new (VQ_NEW_ARGS(status)) NullExternalCalSection(kStatusRegionAbsent));
  }

  if (status.isFatal()) return;
  // Preload: settles the active self-calibration copy (writing a selector
  // on a blank region) and caches both calibration records. Its errors
  // stay with the sections.
  tStatus scratch;
  getSelfCalSection()->reload(scratch);
  // A fatal result of the first reload is cleared so that it can't carry over into the second.
  if (scratch.isFatal()) scratch = tStatus();
  getExternalCalSection()->reload(scratch);
}

// Touches only the directory, 32 bytes of payload; existing sections keep the old layout until
// initialize runs again.
void ZorvikNonvolatileMemory::format(tStatus& status) {
  directory_.setData(sizeof kDefaultDirectory, nullptr, status);
  directory_.write(0, kDefaultDirectory, sizeof kDefaultDirectory, status);
  directory_.flushAll(status);
  directory_.reload(status);
}

// The pointer is good only until the store is destroyed or initialize gets past the flash set-up,
// since both delete the sections.
vqhevra::iSelfCalSection* ZorvikNonvolatileMemory::getSelfCalSection() {
  if (selfCal_ != nullptr) return selfCal_;
  return staticNullSelfCalSection();
}

vqhevra::iExternalCalSection* ZorvikNonvolatileMemory::getExternalCalSection() {
  if (externalCal_ != nullptr) return externalCal_;
  return staticNullExternalCalSection();
}

vqhevra::iDataSection* ZorvikNonvolatileMemory::getDataSection() {
  if (userData_ != nullptr) return userData_;
  return staticNullDataSection();
}

}  // namespace vqzorvikkbd
