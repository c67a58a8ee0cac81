/*
 * Keeps the wanted trigger-sync settings beside a copy of those last written, and commit writes
 * only when they differ, the copy is invalid or the caller forces it. A null deploy changes
 * nothing, and reset commits the defaults at once.
 */
#include "source/hxfpga/TriggerSyncEngine.h"

#include "source/hxfpga/fieldPlacement.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORA000::kStatusInvalidArgument;
using nVQKORAS100::tStatus;

TriggerSyncEngine::TriggerSyncEngine(vqifw::InstructionRegisterAccessor* accessor, uint8_t index)
    : mIndex(index), mMap(accessor, 0, 0, 0xFFFFFFFFu), mSettings(defaults()), mCommitted(defaults()) {}

void TriggerSyncEngine::deploySettings(const Settings* settings, tStatus& status) {
  if (status.isFatal() || settings == nullptr) return;
  mSettings = *settings;
}

void TriggerSyncEngine::commit(bool force, tStatus& status) {
  if (status.isFatal()) return;
  const Settings& c = mCommitted.committed();
  // Enable is compared as a truth value, so a change from 1 to 2 causes no write.
  if (!force && mCommitted.isValid() && (mSettings.enable != 0) == (c.enable != 0) &&
      mSettings.mode == c.mode && mSettings.flag == c.flag) {
    return;
  }
  // Invalidated before the range check too: a mode of 2 is refused without a write, and the next
  // accepted commit writes even if its settings equal the old copy.
  mCommitted.invalidate();
  if (mSettings.mode > 1 || mSettings.flag > 1) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  mMap.triggerSyncCtrl.setEnable(mSettings.enable != 0, status);
  mMap.triggerSyncCtrl.setMode(mSettings.mode != 0, status);
  mMap.triggerSyncCtrl.setFlag(mSettings.flag != 0, status);
  writeIfChanged(mMap.triggerSyncCtrl, status);
  if (status.isFatal()) return;
  mCommitted.commit(mSettings);
}

void TriggerSyncEngine::reset(tStatus& status) {
  if (status.isFatal()) return;
  mSettings = defaults();
  commit(true, status);
}

}  // namespace vqzorvikkbd
