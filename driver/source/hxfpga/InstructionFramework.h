// The engine host's view of the FPGA's IP blocks: the subsystem map, one
// acknowledged register accessor per block of the five lists whose engines
// use generated maps, the contexts the command interfaces work on, and the
// host of the routing block when the image has one.
#pragma once
#include <stdint.h>

#include "source/hxfpga/ZorvikSubsystemMap.h"
#include "vqifw/InstructionRegisterAccessor.h"
#include "vqpxiroutingmatrix_regmap/PxiTriggerRoutingHost.h"

namespace vqzorvikkbd {

class InstructionFramework {
 public:
  typedef vqifw::InstructionRegisterAccessor Accessor;
  enum List : uint32_t { kChannels, kFrequencyLists, kSyncPulseGens, kBrevGens, kTriggerSyncs, kLists };

  explicit InstructionFramework(vqifw::InstructionTarget* target) : mTarget(target) {}
  ~InstructionFramework();
  InstructionFramework(const InstructionFramework&) = delete;
  InstructionFramework& operator=(const InstructionFramework&) = delete;

  void initialize(nVQKORAS100::tStatus& status);

  uint64_t getAccessorCount(List list) const { return mCounts[list]; }
  // -52006 and null for an index not below the count.
  Accessor* getAccessor(List list, uint64_t i, nVQKORAS100::tStatus& status);

  uint64_t getChannelAccessorCount() const { return mCounts[kChannels]; }
  Accessor* getChannelAccessor(uint64_t i, nVQKORAS100::tStatus& s) { return getAccessor(kChannels, i, s); }
  uint64_t getFrequencyListAccessorCount() const { return mCounts[kFrequencyLists]; }
  Accessor* getFrequencyListAccessor(uint64_t i, nVQKORAS100::tStatus& s) {
    return getAccessor(kFrequencyLists, i, s);
  }
  uint64_t getSyncPulseGenAccessorCount() const { return mCounts[kSyncPulseGens]; }
  Accessor* getSyncPulseGenAccessor(uint64_t i, nVQKORAS100::tStatus& s) {
    return getAccessor(kSyncPulseGens, i, s);
  }
  uint64_t getBrevGenAccessorCount() const { return mCounts[kBrevGens]; }
  Accessor* getBrevGenAccessor(uint64_t i, nVQKORAS100::tStatus& s) { return getAccessor(kBrevGens, i, s); }
  uint64_t getTriggerSyncAccessorCount() const { return mCounts[kTriggerSyncs]; }
  Accessor* getTriggerSyncAccessor(uint64_t i, nVQKORAS100::tStatus& s) {
    return getAccessor(kTriggerSyncs, i, s);
  }

  uint64_t getWfmSubsystemCount() const { return mMap == nullptr ? 0 : mMap->getWfmCount(); }
  // After a strict version check (its failure stays in the status, the
  // context is still returned); -52006 and null past the count.
  vqifw::ContextInterface* getWfmSubsystem(uint64_t i, nVQKORAS100::tStatus& status);
  uint64_t getTdcSubsystemCount() const { return mMap == nullptr ? 0 : mMap->getTdcCount(); }
  vqifw::ContextInterface* getTdcSubsystem(uint64_t i, nVQKORAS100::tStatus& status);

  bool hasPxiTriggerRoutingHost() const { return mRoutingHost != nullptr; }
  // -52003 and null when the image has no routing block.
  vqpxiroutingmatrix::PxiTriggerRoutingHost* getPxiTriggerRoutingHost(nVQKORAS100::tStatus& status);

  ZorvikSubsystemMap* getSubsystemMap() { return mMap; }

 private:
  void buildAccessors(List list, nVQKORAS100::tStatus& status);
  void dropAccessors(List list);
  void dropRoutingHost();
  vqifw::ContextInterface* listContext(List list, uint64_t i);
  uint64_t listLength(List list) const;

  vqifw::InstructionTarget* mTarget;   // not owned
  ZorvikSubsystemMap* mMap = nullptr;
  Accessor** mAccessors[kLists] = {};
  uint64_t mLengths[kLists] = {};
  uint64_t mCounts[kLists] = {};
  vqpxiroutingmatrix::PxiTriggerRoutingHost* mRoutingHost = nullptr;
};

}  // namespace vqzorvikkbd
