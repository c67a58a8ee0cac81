// One trigger-sync block: three one-bit settings in one register, written
// only when something changed.
#pragma once
#include <stdint.h>

#include "objects/codegen/pixgen/BasicTriggerSyncRegMap.h"
#include "source/zorvikPrimitives/CommittedSettingsWrapper.h"
#include "source/hxfpga/engineSettingsTypes.h"

namespace vqzorvikkbd {

// The engine host builds one per trigger-sync accessor, numbers it by its slot and runs reset
// before keeping it; a fatal reset gets it deleted.
class TriggerSyncEngine {
 public:
  typedef vqzorvikkbdtypes::TriggerSyncSettings Settings;
  // Values fill the struct in its declaration order, so reordering its fields would silently
  // change the defaults.
  static Settings defaults() { return {false, 0, 1}; }

  TriggerSyncEngine(vqifw::InstructionRegisterAccessor* accessor, uint8_t index);
  virtual ~TriggerSyncEngine() {}
  TriggerSyncEngine(const TriggerSyncEngine&) = delete;
  TriggerSyncEngine& operator=(const TriggerSyncEngine&) = delete;

  void deploySettings(const Settings* settings, nVQKORAS100::tStatus& status);
  void commit(bool force, nVQKORAS100::tStatus& status);
  void reset(nVQKORAS100::tStatus& status);
  // The host's lookup compares this value with the requested index.
  uint8_t getIndex() const { return mIndex; }

 private:
  uint8_t mIndex;
  basictriggersyncregmap::tBasicTriggerSyncRegMap mMap;
  Settings mSettings;
  CommittedSettingsWrapper<Settings> mCommitted;
};

}  // namespace vqzorvikkbd
