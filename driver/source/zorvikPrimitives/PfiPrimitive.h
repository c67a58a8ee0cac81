// The board's PFI line, a common resource of all sessions: bit 0 of the
// CPLD's PFI control register. Sessions that share the reservation OR their
// requests into the staged byte, so an enable is never dropped; only bit 0
// of the staged byte reaches the register.
#pragma once
#include <stdint.h>

#include "source/iPrimitiveSet.h"
#include "source/zorvikPrimitives/CommittedSettingsWrapper.h"
#include "source/zorvikPrimitives/settingsTypes.h"
#include "zorvikRegMaps/ZorvikAfeCpldRegMap.h"

namespace vqzorvikkbd {

class PfiPrimitive : public iPfiPrimitive {
 public:
  enum : uint32_t { kEnable = 1u << 0 };

  explicit PfiPrimitive(zorvikRegMaps::tZorvikAfeCpldRegMap& map);

  // Clears bit 0; written only when that changed the shadow.
  void initialize(nVQKORAS100::tStatus& status);
  void deploy(const vqzorvikkbdtypes::PfiSettings& settings, nVQKORAS100::tStatus& status);
  // requested := requested OR staged, the whole byte.
  void mergeSettings(vqzorvikkbdtypes::PfiSettings& requested) const override;
  void commit(bool force, nVQKORAS100::tStatus& status);

  const vqzorvikkbdtypes::PfiSettings& getStaged() const { return mStaged; }
  const CommittedSettingsWrapper<vqzorvikkbdtypes::PfiSettings>& getCommitted() const {
    return mCommitted;
  }

 private:
  zorvikRegMaps::tZorvikAfeCpldRegMap* mMap;
  vqzorvikkbdtypes::PfiSettings mStaged;
  CommittedSettingsWrapper<vqzorvikkbdtypes::PfiSettings> mCommitted;
};

}  // namespace vqzorvikkbd
