// The FPGA's IP blocks as the engines use them: the discovery tree with the
// lists of channel, frequency-list, waveform and synchronisation blocks
// picked out by type id.
#pragma once
#include <stdint.h>

#include "vqifw/SubsystemMap.h"

namespace vqzorvikkbd {

enum : uint16_t {
  kUidGenerationGroup = 2200,
  kUidChannel = 2201,
  kUidFrequencyList = 2203,
  kUidWaveform = 101,
  kUidPxiRouting = 103,
  kUidSyncGroup = 700,
  kUidTdc = 108,
  kUidSyncPulseGen = 702,
  kUidBrevGen = 701,
  kUidTriggerSync = 704,
};

class ZorvikSubsystemMap : public vqifw::SubsystemMap {
 public:
  typedef vqifw::ContextInterface Ctx;

  ZorvikSubsystemMap(vqifw::InstructionTarget* target, nVQKORAS100::tStatus& status);
  ~ZorvikSubsystemMap() override {}

  // Callers stay below the count.
  uint64_t getChannelCount() const { return mChannels.size(); }
  Ctx* getChannel(uint64_t i) { return mChannels[i]; }
  uint64_t getFrequencyListCount() const { return mFrequencyLists.size(); }
  Ctx* getFrequencyList(uint64_t i) { return mFrequencyLists[i]; }
  uint64_t getWfmCount() const { return mWfms.size(); }
  Ctx* getWfm(uint64_t i) { return mWfms[i]; }
  uint64_t getTdcCount() const { return mTdcs.size(); }
  Ctx* getTdc(uint64_t i) { return mTdcs[i]; }
  uint64_t getSyncPulseGenCount() const { return mSyncPulseGens.size(); }
  Ctx* getSyncPulseGen(uint64_t i) { return mSyncPulseGens[i]; }
  uint64_t getBrevGenCount() const { return mBrevGens.size(); }
  Ctx* getBrevGen(uint64_t i) { return mBrevGens[i]; }
  uint64_t getTriggerSyncCount() const { return mTriggerSyncs.size(); }
  Ctx* getTriggerSync(uint64_t i) { return mTriggerSyncs[i]; }
  bool hasPxiRouting() const { return mPxiRouting != nullptr; }
  Ctx* getPxiRouting() { return mPxiRouting; }

 private:
  // Fills a list of the generation group whose member i must be instance i.
  void fillOrderedList(uint16_t uid, vqifw::ContextVector& list, nVQKORAS100::tStatus& status);

  Ctx* mRoot = nullptr;
  Ctx* mGenerationGroup = nullptr;
  vqifw::ContextVector mChannels;
  vqifw::ContextVector mFrequencyLists;
  vqifw::ContextVector mWfms;
  Ctx* mPxiRouting = nullptr;
  Ctx* mSyncGroup = nullptr;
  vqifw::ContextVector mTdcs;
  vqifw::ContextVector mSyncPulseGens;
  vqifw::ContextVector mBrevGens;
  vqifw::ContextVector mTriggerSyncs;
};

}  // namespace vqzorvikkbd
