// A primitive set for the board device until the board primitives exist:
// it logs every call, its construction can fail (the set is still
// installed, with its error), its reset adds a settle time, and it has no
// engine host (-52006) unless a test gives it one. Its clocking, PFI and auxiliary-power parts keep
// the staged settings of the last deploy; its front-end, calibration-ADC and
// main-DAC parts stage too, and a commit makes every staged copy the
// committed one (read back with -52003 before the first).
//
// Built without RTTI, like the driver it derives from.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "source/iPrimitiveSet.h"

namespace vqtest {

struct PrimitiveSetDoubleConfig {
  int64_t constructCode = 0;   // reported by the construction
  int64_t resetCode = 0;       // reported by resetDevice
  int64_t deployCode = 0;      // reported by deployCommonSettings
  int64_t selfTestCode = 0;    // reported by selfTest
  int64_t hardwareStatusCode = 0;   // reported by checkHardwareStatus
  uint32_t resetSettleMs = 5;  // added to the settling timer by resetDevice
  uint8_t stagedPfi = 0;       // the PFI enable bits already staged
  // The register-map registry handed out; none: -52006.
  vqpelotools::tPixDispatcher* pixDispatcher = nullptr;
  // The calibration store handed out; none: -52006.
  vqzorvikkbd::NonvolatileMemory* nonvolatileMemory = nullptr;
  // The engine host handed out; none: -52006.
  vqzorvikkbd::iEngineHost* engineHost = nullptr;
  int64_t commitCode = 0;      // reported by commit
  uint32_t commitSettleMs = 0; // added to the settling timer by commit
  int64_t calAdcCode = 0;      // reported by the calibration-ADC getter
  uint32_t conversion = 0;     // what a calibration-ADC conversion returns
  // Runs on the building thread while a set is constructed (the start-up
  // thread after its download: the FPGA is loaded, not yet announced).
  void (*duringConstruction)() = nullptr;
};

// An engine host until the engines exist: a generation reservation flag,
// the routing resources it hands out (none: the FPGA has no routing), set
// engine counts, and NCO and resampler answers that can fail (a nonzero
// code is reported and 0 returned; a fatal status on entry returns 0).
class EngineHostDouble : public vqzorvikkbd::iEngineHost {
 public:
  using tStatus = nVQKORAS100::tStatus;
  void abortSessionEngines(vqzorvikkbd::nVQKORA000::tSession*, tStatus&) override {}
  vqbrig::RoutingResourcesInterface* getTriggerRoutingResources(tStatus&) override {
    return routingResources;
  }
  void detachRoutingHardware() override {}
  bool isAnyGenerationReserved() override { return generationReserved; }
  uint64_t getNumNcoEngines() const override { return numNco; }
  uint64_t getNumWfmEngines() const override { return numWfm; }
  uint64_t getNumFixedDacEngines() const override { return numFixedDac; }
  uint64_t getNumFrequencyListEngines() const override { return numFrequencyList; }
  uint64_t getNumBrevSyncEngines() const override { return numBrevSync; }
  uint64_t getNumTriggerSyncEngines() const override { return numTriggerSync; }
  uint64_t getNcoGeometryLow(tStatus& status) override {
    return answer(ncoGeometryLow, ncoGeometryLowCode, status);
  }
  uint64_t getNcoBufferLength(tStatus& status) override {
    return answer(ncoBufferLength, ncoBufferLengthCode, status);
  }
  uint32_t hasResampler(tStatus& status) override {
    return static_cast<uint32_t>(answer(resampler, resamplerCode, status));
  }
  vqzorvikkbd::ZorvikHXFpga* getEngines(tStatus& status) override;

  bool generationReserved = false;
  vqbrig::RoutingResourcesInterface* routingResources = nullptr;
  uint64_t numNco = 0, numWfm = 0, numFixedDac = 0, numFrequencyList = 0, numBrevSync = 0,
           numTriggerSync = 0;
  uint64_t ncoGeometryLow = 0, ncoBufferLength = 0;
  uint32_t resampler = 0;
  int64_t ncoGeometryLowCode = 0, ncoBufferLengthCode = 0, resamplerCode = 0;

 private:
  static uint64_t answer(uint64_t value, int64_t code, tStatus& status) {
    if (status.isFatal()) return 0;
    if (code != 0) {
      VQ_SET_CODE(status, code);
      return 0;
    }
    return value;
  }
};

PrimitiveSetDoubleConfig& primitiveSetDoubleConfig();
// Every call of every double set since the last clear, as "name code".
std::vector<std::string> primitiveSetLog();
// For each entry of the log, the kernel mutexes its caller held.
std::vector<int> primitiveSetMutexCounts();
void clearPrimitiveSetLog();
// Installs the double's factory (restore with uninstall).
void installPrimitiveSetDouble();
void uninstallPrimitiveSetDouble();
// Sets built and not yet deleted.
int livePrimitiveSets();

// A part that stages its settings and reads back the committed copy.
template <class Settings>
struct StagedPartDouble {
  Settings staged{};
  Settings committed{};
  bool valid = false;
  void commit() {
    committed = staged;
    valid = true;
  }
  Settings read(nVQKORAS100::tStatus& status) const;
};

class AfeDouble : public vqzorvikkbd::iAfePrimitive {
 public:
  void deploy(uint32_t channel, const vqzorvikkbd::vqzorvikkbdtypes::AfeChanSettings& s,
              nVQKORAS100::tStatus& status) override;
  vqzorvikkbd::vqzorvikkbdtypes::AfeChanSettings readSettings(
      uint32_t channel, nVQKORAS100::tStatus& status) override;
  StagedPartDouble<vqzorvikkbd::vqzorvikkbdtypes::AfeChanSettings> channels[2];
};

class CalAdcDouble : public vqzorvikkbd::iCalAdcPrimitive {
 public:
  void deploy(const vqzorvikkbd::vqzorvikkbdtypes::CalibrationAdcSettings& s,
              nVQKORAS100::tStatus& status) override;
  uint32_t readConversion(nVQKORAS100::tStatus& status) override;
  StagedPartDouble<vqzorvikkbd::vqzorvikkbdtypes::CalibrationAdcSettings> part;
};

class MainDacDouble : public vqzorvikkbd::iMainDacPrimitive {
 public:
  void deploy(const vqzorvikkbd::vqzorvikkbdtypes::MainDacSettings& s,
              nVQKORAS100::tStatus& status) override;
  vqzorvikkbd::vqzorvikkbdtypes::MainDacSettings readSettings(
      nVQKORAS100::tStatus& status) const override;
  StagedPartDouble<vqzorvikkbd::vqzorvikkbdtypes::MainDacSettings> part;
};

class PrimitiveSetDouble : public vqzorvikkbd::iPrimitiveSet,
                           public vqzorvikkbd::iClockingPrimitive,
                           public vqzorvikkbd::iPfiPrimitive,
                           public vqzorvikkbd::iAuxIoPrimitive {
 public:
  using tStatus = nVQKORAS100::tStatus;
  explicit PrimitiveSetDouble(tStatus& status);
  ~PrimitiveSetDouble() override;
  // Allocated by the driver's allocator and deleted by the driver.
  static void operator delete(void* address);

  bool isNull() override { return false; }
  void prepareFpgaReconfig(tStatus& status) override;
  void finishFpgaReconfig(tStatus& status) override;
  void resetDevice(vqzorvikkbd::SettlingTimer& timer, tStatus& status) override;
  // Logged only when they run: an error on entry returns at once.
  void selfTest(tStatus& status) override;
  void checkHardwareStatus(tStatus& status) override;
  void deployCommonSettings(vqzorvikkbd::vqzorvikkbdtypes::CommonSettings settings,
                            tStatus& status) override;
  void deployChannelSettings(uint32_t channel,
                             vqzorvikkbd::vqzorvikkbdtypes::PerChannelSettings settings,
                             tStatus& status) override;
  void commit(bool force, vqzorvikkbd::SettlingTimer& timer, tStatus& status) override;
  vqzorvikkbd::iClockingPrimitive* getClockingPrimitive(tStatus& status) override;
  vqzorvikkbd::iAfePrimitive* getAfePrimitive(tStatus& status) override;
  vqzorvikkbd::iMainDacPrimitive* getMainDacPrimitive(tStatus& status) override;
  vqzorvikkbd::iCalAdcPrimitive* getCalAdcPrimitive(tStatus& status) override;
  vqzorvikkbd::iPfiPrimitive* getPfiPrimitive(tStatus& status) override;
  vqzorvikkbd::iAuxIoPrimitive* getAuxIoPrimitive(tStatus& status) override;
  vqzorvikkbd::iEngineHost* getZorvikHXFpga(tStatus& status) override;
  vqpelotools::tPixDispatcher* getPixDispatcher(tStatus& status) override;
  vqzorvikkbd::NonvolatileMemory* getNonvolatileMemory(tStatus& status) override;

  bool compareSettings(const vqzorvikkbd::vqzorvikkbdtypes::ClockingSettings& s) const override;
  void deploy(const vqzorvikkbd::vqzorvikkbdtypes::ClockingSettings& s, tStatus& status) override;
  vqzorvikkbd::vqzorvikkbdtypes::ClockingSettings readSettings(tStatus& status) const override;
  void mergeSettings(vqzorvikkbd::vqzorvikkbdtypes::PfiSettings& s) const override;
  bool compareSettings(const vqzorvikkbd::vqzorvikkbdtypes::AuxIoPowerSettings& s) const override;

  vqzorvikkbd::vqzorvikkbdtypes::CommonSettings staged{};
  StagedPartDouble<vqzorvikkbd::vqzorvikkbdtypes::ClockingSettings> clocking;
  AfeDouble afe;
  CalAdcDouble calAdc;
  MainDacDouble mainDac;
};

}  // namespace vqtest
