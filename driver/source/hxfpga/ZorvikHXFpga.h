// The engine host of one loaded FPGA image: discovers the image's IP blocks,
// owns one engine per block, and records per channel which session started
// which kind of generation. Callers hold the device's request gate.
//
// The FPGA object builds it after every load over the register port:
//   ZorvikHXFpga* host = new (VQ_NEW_ARGS(status)) ZorvikHXFpga(port);
//   host->initialize(status);
// and deletes it when the object is replaced or dropped.
#pragma once
#include <stdint.h>

#include "source/hxfpga/BrevSynchronizer.h"
#include "source/hxfpga/FrequencyListEngine.h"
#include "source/hxfpga/InstructionFramework.h"
#include "source/hxfpga/TriggerRoutingSteps.h"
#include "source/hxfpga/TriggerSyncEngine.h"
#include "source/hxfpga/WfmEngine.h"
#include "source/hxfpga/ZorvikVqWavoEngine.h"
#include "source/iPrimitiveSet.h"

namespace vqzorvikkbd {

enum EngineType : uint32_t {
  kEngineFixedDac = 0,
  kEngineNco = 1,
  kEngineFrequencyList = 2,
  kEngineWaveform = 3,
  kEngineNone = 4,
};

namespace nVQKORA000 {
class tSession;
}

// A session as the running-engine table records it: the session object's
// address (the event descriptor's session), 0 for none.
inline uint64_t sessionKey(const nVQKORA000::tSession* session) {
  return reinterpret_cast<uintptr_t>(session);
}

struct RunningEngineSlot {
  uint64_t session;   // the session object's address; 0 for none
  uint32_t engineType;
};

class ZorvikHXFpga : public iEngineHost {
 public:
  // Channel indices are u8; further channel blocks get no engine.
  static constexpr uint64_t kMaxChannelEngines = 256;

  explicit ZorvikHXFpga(vqifw::InstructionTarget* target);
  ~ZorvikHXFpga() override;
  ZorvikHXFpga(const ZorvikHXFpga&) = delete;
  ZorvikHXFpga& operator=(const ZorvikHXFpga&) = delete;

  void initialize(nVQKORAS100::tStatus& status);
  void commit(bool force, nVQKORAS100::tStatus& status);

  uint64_t getNumChannelEngines() const { return mNumChannels; }
  uint64_t getNumFixedDacEngines() const override { return mNumFixedDac; }
  uint64_t getNumNcoEngines() const override { return mNumNco; }
  uint64_t getNumWfmEngines() const override { return mNumWfm; }
  uint64_t getNumFrequencyListEngines() const override { return mNumFrequencyLists; }
  uint64_t getNumBrevSyncEngines() const override { return mNumBrev; }
  uint64_t getNumTriggerSyncEngines() const override { return mNumTriggerSync; }

  uint64_t getNcoGeometryLow(nVQKORAS100::tStatus& status) override;
  uint64_t getNcoBufferLength(nVQKORAS100::tStatus& status) override;
  uint32_t hasResampler(nVQKORAS100::tStatus& status) override;
  // Null, without error, when the image has no trigger-routing block.
  vqbrig::RoutingResourcesInterface* getTriggerRoutingResources(
      nVQKORAS100::tStatus& status) override;
  void detachRoutingHardware() override;
  bool isAnyGenerationReserved() override;
  ZorvikHXFpga* getEngines(nVQKORAS100::tStatus& status) override {
    return status.isFatal() ? nullptr : this;
  }

  ZorvikVqWavoEngine* getChannelEngine(uint32_t channel, nVQKORAS100::tStatus& status);
  FrequencyListEngine* getFrequencyListEngine(uint32_t channel, nVQKORAS100::tStatus& status);
  WfmEngine* getWfmEngine(uint32_t channel, nVQKORAS100::tStatus& status);
  BrevSynchronizer* getBrevSync(uint32_t index, nVQKORAS100::tStatus& status);
  TriggerSyncEngine* getTriggerSyncEngine(uint32_t index, nVQKORAS100::tStatus& status);

  // A start on a channel that records another session or type first stops
  // that generation as its owner's stop would; a failed stop fails the start.
  void initiateEngine(uint32_t type, uint64_t session, uint32_t channel,
                      nVQKORAS100::tStatus& status);
  bool isEngineRunning(uint32_t type, uint64_t session, uint32_t channel,
                       nVQKORAS100::tStatus& status);
  void stopEngine(uint64_t session, uint32_t channel, nVQKORAS100::tStatus& status);
  void abortEngine(uint64_t session, uint32_t channel, nVQKORAS100::tStatus& status) {
    stopEngine(session, channel, status);
  }
  // Stops what the session runs; channels it runs nothing on are not asked.
  void abortSessionEngines(uint64_t session, nVQKORAS100::tStatus& status);
  void abortSessionEngines(nVQKORA000::tSession* session, nVQKORAS100::tStatus& status) override {
    abortSessionEngines(sessionKey(session), status);
  }
  RunningEngineSlot getRunningEngine(uint32_t channel) const;

  void deployFixedDacEngineSettings(uint32_t channel, vqzorvikkbdtypes::FixedDacEngineSettings code,
                                    nVQKORAS100::tStatus& status);
  void deployFpgaPathSelectSettings(uint32_t channel,
                                    const vqzorvikkbdtypes::FpgaPathSelectSettings* s,
                                    nVQKORAS100::tStatus& status);
  void deployNcoSettings(uint32_t channel, const vqzorvikkbdtypes::NcoSettings* s,
                         nVQKORAS100::tStatus& status);
  void deployNcoBuffer(uint32_t channel, const uint32_t* words, uint64_t count,
                       nVQKORAS100::tStatus& status);
  void deployDigitalCorrectionSettings(uint32_t channel,
                                       const vqzorvikkbdtypes::DigitalCorrectionSettings* s,
                                       nVQKORAS100::tStatus& status);
  void deployResamplerSettings(uint32_t channel, const vqzorvikkbdtypes::ResamplerSettings* s,
                               nVQKORAS100::tStatus& status);
  void deployMasterChannel(uint32_t channel, uint8_t master, nVQKORAS100::tStatus& status);
  void deployChannelSettings(uint32_t channel, const vqzorvikkbdtypes::VqWavoEngineSettings* s,
                             nVQKORAS100::tStatus& status);
  void sendSoftwareTrigger(uint32_t channel, uint32_t trigger, nVQKORAS100::tStatus& status);
  uint8_t getHardwareState(uint32_t channel, nVQKORAS100::tStatus& status);

  InstructionFramework& framework() { return mFramework; }

 private:
  void dropEngines();
  void buildChannelEngines(nVQKORAS100::tStatus& status);
  void buildFrequencyListEngines(nVQKORAS100::tStatus& status);
  void buildWfmEngines(nVQKORAS100::tStatus& status);
  void buildTriggerRouting(nVQKORAS100::tStatus& status);
  void buildBrevSynchronizers(nVQKORAS100::tStatus& status);
  void buildTriggerSyncEngines(nVQKORAS100::tStatus& status);
  uint64_t agreedValue(uint32_t which, nVQKORAS100::tStatus& status);

  InstructionFramework mFramework;
  vqifw::InstructionTarget* mTarget;   // not owned
  TriggerRouting mRouting;             // programmer and resources, when the image routes
  ZorvikVqWavoEngine** mChannels = nullptr;
  uint64_t mChannelSlots = 0;
  FrequencyListEngine** mFrequencyLists = nullptr;
  uint64_t mFrequencyListSlots = 0;
  WfmEngine** mWfms = nullptr;
  uint64_t mWfmSlots = 0;
  BrevSynchronizer** mBrevs = nullptr;
  uint64_t mBrevSlots = 0;
  TriggerSyncEngine** mTriggerSyncs = nullptr;
  uint64_t mTriggerSyncSlots = 0;
  uint64_t mNumChannels = 0;
  uint64_t mNumFixedDac = 0;
  uint64_t mNumNco = 0;
  uint64_t mNumWfm = 0;
  uint64_t mNumFrequencyLists = 0;
  uint64_t mNumBrev = 0;
  uint64_t mNumTriggerSync = 0;
  RunningEngineSlot* mRunning = nullptr;
};

}  // namespace vqzorvikkbd
