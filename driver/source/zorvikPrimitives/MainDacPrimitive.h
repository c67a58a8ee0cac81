// The DAC38J84 converter: reset and identity, its four data-path selects,
// its JESD204 receiver configuration, alarm clearing and checking, and the
// code of the main adjustment DAC.
#pragma once
#include <stdint.h>

#include "source/iPrimitiveSet.h"
#include "source/utilities/SettlingTimer.h"
#include "source/zorvikPrimitives/AdjustmentDac.h"
#include "source/zorvikPrimitives/CommittedSettingsWrapper.h"
#include "source/zorvikPrimitives/MainDacPathSelect.h"
#include "source/zorvikPrimitives/analogSettingsTypes.h"
#include "vqkora/status/tStatus.h"
#include "zorvikRegMaps/Dac38j84RegMap.h"
#include "zorvikRegMaps/ZorvikAfeCpldRegMap.h"

namespace vqzorvikkbd {

class MainDacPrimitive : public iMainDacPrimitive {
 public:
  typedef vqzorvikkbdtypes::MainDacSettings tSettings;
  // kSettleMs is in milliseconds. The identity pair applies to register 127: the bits of the mask
  // have to equal the value exactly.
  enum : uint32_t {
    kPathCount = 4,
    kSettleMs = 1000,
    kIdentityMask = 0x18,
    kIdentityValue = 0x08,
  };

  MainDacPrimitive(zorvikRegMaps::tDac38j84RegMap& map, AdjustmentDac& mainAdjustDac,
                   zorvikRegMaps::tZorvikAfeCpldRegMap& cpld);
  ~MainDacPrimitive() override {}

  void initialize(nVQKORAS100::tStatus& status);
  // Has the same effect as initialize; a code staged earlier is lost in both.
  void reinitialize(nVQKORAS100::tStatus& status);
  void selfTest(nVQKORAS100::tStatus& status);
  // The chip's link configuration has to be loaded again afterwards, as resetAndConfigureJesd
  // does.
  void resetDac(nVQKORAS100::tStatus& status);
  void deploy(const tSettings& settings, nVQKORAS100::tStatus& status) override;
  // Only adds the settling time to the timer; the caller has to wait for it.
  void commit(bool force, SettlingTimer& timer, nVQKORAS100::tStatus& status);
  // Returns the committed code, with a status code set while that copy is invalid.
  tSettings readSettings(nVQKORAS100::tStatus& status) const override;
  // A, B, C, D.
  MainDacPathSelectReg* getPathSelects() { return mPathSelects; }

  void clearAlarms(nVQKORAS100::tStatus& status);
  void checkAlarms(nVQKORAS100::tStatus& status);
  // Suited to a link that has just come up, since earlier alarms are dropped; checkAlarms alone
  // also reports older ones.
  void clearAndCheckAlarms(nVQKORAS100::tStatus& status);
  void resetAndConfigureJesd(nVQKORAS100::tStatus& status);
  // Expects a converter fresh from resetDac, which resetAndConfigureJesd provides.
  void configureJesd(nVQKORAS100::tStatus& status);

 private:
  // Null, with the status set, for an address the map does not have.
  pix::tRegister<zorvikRegMaps::tDac38j84RegMap>* config(uint32_t address,
                                                         nVQKORAS100::tStatus& status);
  void writeBits(uint32_t address, uint32_t mask, uint32_t value, bool force,
                 nVQKORAS100::tStatus& status);
  void refresh(uint32_t address, nVQKORAS100::tStatus& status);
  void waitForAlarmClear(nVQKORAS100::tStatus& status);

  zorvikRegMaps::tDac38j84RegMap& mMap;
  // In the order A to D. All four point at the same register in mMap, so the map has to outlive
  // them.
  MainDacPathSelectReg mPathSelects[kPathCount];
  AdjustmentDac& mMainAdjustDac;
  // The CPLD register whose bit 0 resets the converter.
  zorvikRegMaps::tZorvikAfeCpldRegMap::tDacReg& mDacReg;
  tSettings mStaged;
  // Invalid until the first successful commit, so that one is never skipped.
  CommittedSettingsWrapper<tSettings> mCommitted;
};

}  // namespace vqzorvikkbd
