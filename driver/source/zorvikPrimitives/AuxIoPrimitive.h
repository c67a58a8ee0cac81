// The board's auxiliary I/O power, a common resource of all sessions:
// staged by deployCommonSettings, switched by the set's commit through the
// CPLD's power control register (bit 0 on, bit 1 off, bit 10 initialise;
// all strobes).
#pragma once
#include <stdint.h>

#include "source/iPrimitiveSet.h"
#include "source/zorvikPrimitives/CommittedSettingsWrapper.h"
#include "source/zorvikPrimitives/settingsTypes.h"
#include "zorvikRegMaps/ZorvikAfeCpldRegMap.h"

namespace vqzorvikkbd {

class AuxIoPrimitive : public iAuxIoPrimitive {
 public:
  enum : uint32_t { kPowerOn = 1u << 0, kPowerOff = 1u << 1, kInitialise = 1u << 10 };

  explicit AuxIoPrimitive(zorvikRegMaps::tZorvikAfeCpldRegMap& map);

  // One word with the power-off and initialise strobes; the committed copy
  // stays invalid, so the first commit writes.
  void initialize(nVQKORAS100::tStatus& status);
  void deploy(const vqzorvikkbdtypes::AuxIoPowerSettings& settings, nVQKORAS100::tStatus& status);
  bool compareSettings(const vqzorvikkbdtypes::AuxIoPowerSettings& settings) const override;
  void powerOn(nVQKORAS100::tStatus& status);
  void powerOff(nVQKORAS100::tStatus& status);
  void commit(bool force, nVQKORAS100::tStatus& status);

  const CommittedSettingsWrapper<vqzorvikkbdtypes::AuxIoPowerSettings>& getCommitted() const {
    return mCommitted;
  }

 private:
  zorvikRegMaps::tZorvikAfeCpldRegMap* mMap;
  vqzorvikkbdtypes::AuxIoPowerSettings mStaged;
  CommittedSettingsWrapper<vqzorvikkbdtypes::AuxIoPowerSettings> mCommitted;
};

}  // namespace vqzorvikkbd
