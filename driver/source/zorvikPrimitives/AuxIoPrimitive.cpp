/*
 * Switches the auxiliary power by pulsing an on or an off strobe, chosen from the staged value. A
 * commit is skipped when the committed copy already matches, unless it is forced.
 */
#include "source/zorvikPrimitives/AuxIoPrimitive.h"

#include "source/zorvikPrimitives/registerActions.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

AuxIoPrimitive::AuxIoPrimitive(zorvikRegMaps::tZorvikAfeCpldRegMap& map)
    : mMap(&map), mStaged{0} {}

void AuxIoPrimitive::initialize(tStatus& status) {
  if (status.isFatal()) return;
  auto& reg = mMap->auxPowerCtrlReg;
  // The mask also covers the power-on bit, so it is cleared while the other two are set: those
  // three bits come out as 0x402.
  setBits(reg, kPowerOff | kPowerOn | kInitialise, kPowerOff | kInitialise);
  reg.flush(status, false);
}

void AuxIoPrimitive::deploy(const vqzorvikkbdtypes::AuxIoPowerSettings& settings,
                            tStatus& status) {
  if (status.isFatal()) return;
  mStaged = settings;
}

bool AuxIoPrimitive::compareSettings(const vqzorvikkbdtypes::AuxIoPowerSettings& settings) const {
  // Compares with the staged value, so a setting matches as soon as it is deployed, before any
  // commit.
  return settings.value == mStaged.value;
}

void AuxIoPrimitive::powerOn(tStatus& status) { pulseBits(mMap->auxPowerCtrlReg, kPowerOn, status); }

void AuxIoPrimitive::powerOff(tStatus& status) {
  pulseBits(mMap->auxPowerCtrlReg, kPowerOff, status);
}

void AuxIoPrimitive::commit(bool force, tStatus& status) {
  if (status.isFatal()) return;
  if (!force && mCommitted.matches(mStaged)) return;
  // A failed pulse leaves the copy invalid, so the next commit tries again.
  mCommitted.invalidate();
  if (mStaged.value != 0) {
    powerOn(status);
  } else {
    powerOff(status);
  }
  if (status.isNotFatal()) mCommitted.commit(mStaged);
}

}  // namespace vqzorvikkbd
