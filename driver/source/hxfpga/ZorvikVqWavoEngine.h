// The generation engine of one channel block: capability word, channel
// settings, the fixed-DAC and NCO parts, software triggers, the calculation
// strobe and stop pulse, and the nodes by which sessions reserve it.
#pragma once
#include <stdint.h>

#include "source/zorvikPrimitives/CommittedSettingsWrapper.h"
#include "source/hxfpga/FixedDacEngine.h"
#include "source/hxfpga/ZorvikNcoEngine.h"
#include "source/hxfpga/engineSettingsTypes.h"
#include "vqmesk/rbTree.h"
#include "zorvikRegMaps/VQWAVOY13Channel.h"

namespace vqzorvikkbd {

enum : uint32_t {
  kCapabilityFixedDac = 1u << 0,
  kCapabilityNco = 1u << 1,
  kCapabilityWfm = 1u << 2,
  kCapabilityFrequencyList = 1u << 3,
  kCapabilityResampler = 1u << 4,
};

// The engine's links into the sessions' maps and its channel, first in the
// engine and of standard layout, so a session's map leads back to the engine.
struct ZorvikEngineSessionLinks {
  vqmesk_RBNode generationReservationNode;
  vqmesk_RBNode tiedToSessionNode;
  uint8_t channel;
};

class ZorvikVqWavoEngine : public ZorvikEngineSessionLinks {
 public:
  typedef vqzorvikkbdtypes::VqWavoEngineSettings Settings;
  static constexpr uint64_t kCalculationConstant = 0xfadd2f1aa0ull;

  ZorvikVqWavoEngine(vqifw::InstructionRegisterAccessor* accessor, uint8_t channel);
  // Leaves the sessions' maps that hold it.
  ~ZorvikVqWavoEngine();
  ZorvikVqWavoEngine(const ZorvikVqWavoEngine&) = delete;
  ZorvikVqWavoEngine& operator=(const ZorvikVqWavoEngine&) = delete;

  void reset(nVQKORAS100::tStatus& status);
  void commit(bool force, nVQKORAS100::tStatus& status);

  void deployFpgaPathSelectSettings(const vqzorvikkbdtypes::FpgaPathSelectSettings* s);
  void deployDigitalCorrectionSettings(const vqzorvikkbdtypes::DigitalCorrectionSettings* s);
  void deployResamplerSettings(const vqzorvikkbdtypes::ResamplerSettings* s);
  void deployMasterChannel(uint8_t master) { mSettings.masterChannel = master; }
  void deployChannelSettings(const Settings* s);
  void deployFixedDacEngineSettings(vqzorvikkbdtypes::FixedDacEngineSettings code);
  void deployNcoSettings(const vqzorvikkbdtypes::NcoSettings* s);
  void deployNcoBuffer(const uint32_t* words, uint64_t count, nVQKORAS100::tStatus& status);

  void startNco(nVQKORAS100::tStatus& status);
  void stopNco(nVQKORAS100::tStatus& status);
  void enableFixedDac(nVQKORAS100::tStatus& status);
  void disableFixedDac(nVQKORAS100::tStatus& status);

  void sendSoftwareTrigger(uint32_t trigger, nVQKORAS100::tStatus& status);
  uint8_t getHardwareState(nVQKORAS100::tStatus& status);
  void getGenerationEngineDelay(vqzorvikkbdtypes::GenerationEngineDelay* out,
                                nVQKORAS100::tStatus& status);
  void runCalculation(nVQKORAS100::tStatus& status);
  void pulseStopBit(nVQKORAS100::tStatus& status);

  bool hasFixedDac(nVQKORAS100::tStatus& s) const { return has(kCapabilityFixedDac, s); }
  bool hasNco(nVQKORAS100::tStatus& s) const { return has(kCapabilityNco, s); }
  bool hasWfm(nVQKORAS100::tStatus& s) const { return has(kCapabilityWfm, s); }
  bool hasFrequencyList(nVQKORAS100::tStatus& s) const { return has(kCapabilityFrequencyList, s); }
  bool hasResampler(nVQKORAS100::tStatus& s) const { return has(kCapabilityResampler, s); }
  uint32_t capabilities() const { return mMap.register0D.shadow; }

  bool isGenerationReserved() const { return generationReservationNode.isLinked(); }
  bool isTiedToSession() const { return tiedToSessionNode.isLinked(); }

  uint8_t getChannel() const { return channel; }
  const ZorvikNcoEngine& nco() const { return mNco; }
  const Settings& settings() const { return mSettings; }

  // The engine whose tie node this is.
  static ZorvikVqWavoEngine* ofTiedNode(vqmesk_RBNode* node);

 private:
  bool has(uint32_t bit, nVQKORAS100::tStatus& s) const {
    return s.isNotFatal() && (mMap.register0D.shadow & bit) != 0;
  }
  bool has(uint32_t bit) const { return (mMap.register0D.shadow & bit) != 0; }
  void defaults();
  static bool sameSettings(const Settings& a, const Settings& b);

  zorvikRegMaps::tVQWAVOY13Channel mMap;
  Settings mSettings;
  CommittedSettingsWrapper<Settings> mCommitted;
  FixedDacEngine mFixedDac;
  ZorvikNcoEngine mNco;
};

}  // namespace vqzorvikkbd
