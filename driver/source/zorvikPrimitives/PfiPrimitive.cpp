#include "source/zorvikPrimitives/PfiPrimitive.h"

#include "source/zorvikPrimitives/registerActions.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

PfiPrimitive::PfiPrimitive(zorvikRegMaps::tZorvikAfeCpldRegMap& map) : mMap(&map), mStaged{0} {}

void PfiPrimitive::initialize(tStatus& status) {
  if (status.isFatal()) return;
  setBits(mMap->pfiCtrlReg, kEnable, 0);
  mMap->pfiCtrlReg.flush(status, false);
}

void PfiPrimitive::deploy(const vqzorvikkbdtypes::PfiSettings& settings, tStatus& status) {
  if (status.isFatal()) return;
  mStaged = settings;
}

void PfiPrimitive::mergeSettings(vqzorvikkbdtypes::PfiSettings& requested) const {
  requested.value = static_cast<uint8_t>(requested.value | mStaged.value);
}

void PfiPrimitive::commit(bool force, tStatus& status) {
  if (status.isFatal()) return;
  if (!force && mCommitted.matches(mStaged)) return;
  mCommitted.invalidate();
  // Only the enable bit: the other bits of the staged byte (a user's, ORed
  // across sessions) would otherwise set register bits for good.
  setBits(mMap->pfiCtrlReg, kEnable, mStaged.value & kEnable);
  mMap->pfiCtrlReg.flush(status, false);
  if (status.isNotFatal()) mCommitted.commit(mStaged);
}

}  // namespace vqzorvikkbd
