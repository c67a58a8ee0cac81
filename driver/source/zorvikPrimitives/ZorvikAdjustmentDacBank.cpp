/*
 * Chooses between two chip-specific DAC banks by the variant number and passes the four DAC
 * getters on to the chosen one. The constructor takes the register map from the holder and owns
 * the bank it builds over it. If that fails, mChipBank stays null and each getter returns null, so
 * callers check the status before they dereference a DAC.
 */
#include "source/zorvikPrimitives/ZorvikAdjustmentDacBank.h"

#include "source/zorvikPrimitives/primitiveCodes.h"
#include "vqkora/cppNewDelete/newDelete.h"

namespace vqzorvikkbd {

AdjustmentDac::~AdjustmentDac() {}
AdjustmentDacBankInterface::~AdjustmentDacBankInterface() {}

ZorvikAdjustmentDacBank::ZorvikAdjustmentDacBank(uint32_t variant,
                                                 ZorvikAdjustmentDacRegisters& registers,
                                                 nVQKORAS100::tStatus& status)
    : mChipBank(nullptr) {
  if (status.isFatal()) return;
  if (variant != 0) {
    zorvikRegMaps::tAd5686RegMap* map = registers.getAd5686RegMap();
    if (map == nullptr) {
      VQ_SET_CODE(status, kCodeUnknownAdjustmentDac);
      return;
    }
    mChipBank = new (status, false) AnalogDevicesAdjustmentDacBank<zorvikRegMaps::tAd5686RegMap>(*map);
  } else {
    zorvikRegMaps::tAd5664RegMap* map = registers.getAd5664RegMap();
    if (map == nullptr) {
      VQ_SET_CODE(status, kCodeUnknownAdjustmentDac);
      return;
    }
    mChipBank = new (status, false) AnalogDevicesAdjustmentDacBank<zorvikRegMaps::tAd5664RegMap>(*map);
  }
}

ZorvikAdjustmentDacBank::~ZorvikAdjustmentDacBank() { delete mChipBank; }

// The null test covers a constructor that returned early, on a status already fatal or a missing
// map, as well as a failed allocation.
AdjustmentDac* ZorvikAdjustmentDacBank::getDacA() { return mChipBank ? mChipBank->getDacA() : nullptr; }
AdjustmentDac* ZorvikAdjustmentDacBank::getDacB() { return mChipBank ? mChipBank->getDacB() : nullptr; }
AdjustmentDac* ZorvikAdjustmentDacBank::getDacC() { return mChipBank ? mChipBank->getDacC() : nullptr; }
AdjustmentDac* ZorvikAdjustmentDacBank::getDacD() { return mChipBank ? mChipBank->getDacD() : nullptr; }

}  // namespace vqzorvikkbd
