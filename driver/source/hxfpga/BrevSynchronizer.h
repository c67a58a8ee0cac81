// One synchronisation instance: the i-th sync-pulse generator, Brev clock
// generator and fine time-to-digital converter, driven together.
#pragma once
#include <stdint.h>

#include "objects/codegen/pixgen/BasicBrevGenRegMap.h"
#include "objects/codegen/pixgen/BasicSyncPulseGenRegMap.h"
#include "vqftdc/CommandControl.h"

namespace vqzorvikkbd {

// A forward declaration is enough here, as the class below holds only a pointer.
class InstructionFramework;

// Borrows its map: there is no destructor, so the map must outlive this object.
class SyncPulseGenerator {
 public:
  explicit SyncPulseGenerator(basicsyncpulsegenregmap::tBasicSyncPulseGenRegMap* map) : mMap(map) {}
  void sendPulse(nVQKORAS100::tStatus& status);

 private:
  basicsyncpulsegenregmap::tBasicSyncPulseGenRegMap* mMap;
};

// Also borrows its map. The configuration it reports is the map's shadow, which is what
// configureBrev compares against.
class BrevGenerator {
 public:
  explicit BrevGenerator(basicbrevgenregmap::tBasicBrevGenRegMap* map) : mMap(map) {}
  void setEnable(bool on, nVQKORAS100::tStatus& status);
  void reset(nVQKORAS100::tStatus& status);
  void writeConfiguration(uint32_t upper, uint32_t lower, nVQKORAS100::tStatus& status);
  void getConfiguration(uint32_t* upper, uint32_t* lower, nVQKORAS100::tStatus& status) const;
  // -1 waits without limit (yielding between reads); below -1 is refused.
  void writeTimebasePeriodAdjustment(int32_t adjustment, int32_t timeoutMs,
                                     nVQKORAS100::tStatus& status);

 private:
  basicbrevgenregmap::tBasicBrevGenRegMap* mMap;
};

// Copying is deleted because the destructor frees the maps, converter and generators; a copy would
// free them twice.
class BrevSynchronizer {
 public:
  // Only stores its arguments. The hardware objects come from initialize, which can report failure
  // through its status.
  BrevSynchronizer(vqifw::InstructionTarget* target, InstructionFramework* framework,
                   uint8_t index)
      : mIndex(index), mConfigured(0), mTarget(target), mFramework(framework) {}
  ~BrevSynchronizer();
  BrevSynchronizer(const BrevSynchronizer&) = delete;
  BrevSynchronizer& operator=(const BrevSynchronizer&) = delete;

  // May be called again; the members of the previous call are deleted first.
  void initialize(nVQKORAS100::tStatus& status);
  // upper: bits 32-63 (the request's configurationHigh); lower: bits 0-31.
  void configureBrev(uint32_t upper, uint32_t lower, nVQKORAS100::tStatus& status);
  // Enables the converter and then resets it.
  void enableTdc(nVQKORAS100::tStatus& status);
  void disableTdc(nVQKORAS100::tStatus& status);
  void sendSyncPulse(nVQKORAS100::tStatus& status);
  void fetchSyncMeasurement(int32_t timeoutMs, vqftdc::tFixedPointValue* first,
                            vqftdc::tFixedPointValue* second, uint64_t* third,
                            nVQKORAS100::tStatus& status);
  // An adjustment of 0 returns without touching a register, unless the timeout is refused first.
  void writeBrevTimebasePeriodAdjustment(int32_t adjustment, int32_t timeoutMs,
                                         nVQKORAS100::tStatus& status);
  uint8_t getIndex() const { return mIndex; }
  // True only after a configureBrev whose writes all left the status free of fatal errors.
  bool isConfigured() const { return mConfigured != 0; }

 private:
  void dropMembers();

  // Selects the same position in the framework's converter, sync-pulse and Brev lists.
  uint8_t mIndex;
  uint8_t mConfigured;
  vqifw::InstructionTarget* mTarget;   // not owned
  InstructionFramework* mFramework;    // not owned
  // Owned, as are the four pointers below; dropMembers deletes them.
  basicsyncpulsegenregmap::tBasicSyncPulseGenRegMap* mSyncPulseMap = nullptr;
  basicbrevgenregmap::tBasicBrevGenRegMap* mBrevMap = nullptr;
  vqftdc::CommandControl* mTdc = nullptr;
  SyncPulseGenerator* mSyncPulseGenerator = nullptr;
  BrevGenerator* mBrevGenerator = nullptr;
};

}  // namespace vqzorvikkbd
