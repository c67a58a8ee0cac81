// What the board device uses of the primitive set and of the engine host
// behind it. The device builds the set through a factory; the driver's own
// builds the board's primitive set.
#pragma once
#include <stdint.h>

#include "source/utilities/SettlingTimer.h"
#include "source/utilities/ZorvikStaticDeviceCapabilities.h"
#include "source/utilities/zorvikSettings.h"
#include "source/nonvolatileMemory/NonvolatileMemory.h"
#include "vqPeloTools/pixDispatcher.h"
#include "vqbrig/routing-resources/RoutingResourcesInterface.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

namespace nVQKORA000 {
class tSession;
}

class ZorvikHXFpga;

class iClockingPrimitive {
 public:
  virtual ~iClockingPrimitive() {}
  virtual bool compareSettings(const vqzorvikkbdtypes::ClockingSettings& settings) const = 0;
  virtual void deploy(const vqzorvikkbdtypes::ClockingSettings& settings,
                      nVQKORAS100::tStatus& status) = 0;
  // The committed copy; -52003 while invalid (the copy still returned).
  virtual vqzorvikkbdtypes::ClockingSettings readSettings(nVQKORAS100::tStatus& status) const = 0;
};

// The settings requests' parts: each stages on deploy and reads back its
// committed copy (-52003 while invalid, the copy still returned).
class iAfePrimitive {
 public:
  virtual ~iAfePrimitive() {}
  // Channels 0 and 1 only: -52003 otherwise.
  virtual void deploy(uint32_t channel, const vqzorvikkbdtypes::AfeChanSettings& settings,
                      nVQKORAS100::tStatus& status) = 0;
  virtual vqzorvikkbdtypes::AfeChanSettings readSettings(uint32_t channel,
                                                         nVQKORAS100::tStatus& status) = 0;
};

class iCalAdcPrimitive {
 public:
  virtual ~iCalAdcPrimitive() {}
  virtual void deploy(const vqzorvikkbdtypes::CalibrationAdcSettings& settings,
                      nVQKORAS100::tStatus& status) = 0;
  // One conversion's 24 bits; 0 on failure.
  virtual uint32_t readConversion(nVQKORAS100::tStatus& status) = 0;
};

class iMainDacPrimitive {
 public:
  virtual ~iMainDacPrimitive() {}
  virtual void deploy(const vqzorvikkbdtypes::MainDacSettings& settings,
                      nVQKORAS100::tStatus& status) = 0;
  virtual vqzorvikkbdtypes::MainDacSettings readSettings(nVQKORAS100::tStatus& status) const = 0;
};

class iAuxIoPrimitive {
 public:
  virtual ~iAuxIoPrimitive() {}
  virtual bool compareSettings(const vqzorvikkbdtypes::AuxIoPowerSettings& settings) const = 0;
};

class iPfiPrimitive {
 public:
  virtual ~iPfiPrimitive() {}
  // ORs the staged PFI enable bits into the caller's byte.
  virtual void mergeSettings(vqzorvikkbdtypes::PfiSettings& settings) const = 0;
};

class iEngineHost {
 public:
  virtual ~iEngineHost() {}
  virtual void abortSessionEngines(nVQKORA000::tSession* session,
                                   nVQKORAS100::tStatus& status) = 0;
  // Null when the FPGA has no routing subsystem.
  virtual vqbrig::RoutingResourcesInterface* getTriggerRoutingResources(
      nVQKORAS100::tStatus& status) = 0;
  // The FPGA no longer answers: routes still unprogrammed or reset later
  // (closing sessions, teardown) leave the hardware alone.
  virtual void detachRoutingHardware() = 0;
  // Whether any channel's generation is reserved by a session.
  virtual bool isAnyGenerationReserved() = 0;
  virtual uint64_t getNumNcoEngines() const = 0;
  virtual uint64_t getNumWfmEngines() const = 0;
  virtual uint64_t getNumFixedDacEngines() const = 0;
  virtual uint64_t getNumFrequencyListEngines() const = 0;
  virtual uint64_t getNumBrevSyncEngines() const = 0;
  virtual uint64_t getNumTriggerSyncEngines() const = 0;
  virtual uint64_t getNcoGeometryLow(nVQKORAS100::tStatus& status) = 0;
  virtual uint64_t getNcoBufferLength(nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t hasResampler(nVQKORAS100::tStatus& status) = 0;
  // The engines themselves, for the engine requests; -52006 and null for a
  // host that has none.
  virtual ZorvikHXFpga* getEngines(nVQKORAS100::tStatus& status) = 0;
};

class iPrimitiveSet {
 public:
  virtual ~iPrimitiveSet() {}
  virtual bool isNull() = 0;
  virtual void prepareFpgaReconfig(nVQKORAS100::tStatus& status) = 0;
  virtual void finishFpgaReconfig(nVQKORAS100::tStatus& status) = 0;
  virtual void resetDevice(SettlingTimer& timer, nVQKORAS100::tStatus& status) = 0;
  // Both return at once when the status already holds an error.
  virtual void selfTest(nVQKORAS100::tStatus& status) = 0;
  virtual void checkHardwareStatus(nVQKORAS100::tStatus& status) = 0;
  virtual void deployCommonSettings(vqzorvikkbdtypes::CommonSettings settings,
                                    nVQKORAS100::tStatus& status) = 0;
  // Stages the channel's front-end and engine parts; nothing reaches hardware.
  virtual void deployChannelSettings(uint32_t channel,
                                     vqzorvikkbdtypes::PerChannelSettings settings,
                                     nVQKORAS100::tStatus& status) = 0;
  // Writes every part that is forced, invalid or changed, in the set's
  // order; each adds its settle time to the timer.
  virtual void commit(bool force, SettlingTimer& timer, nVQKORAS100::tStatus& status) = 0;
  // Null, setting nothing, when the status already holds an error.
  virtual iClockingPrimitive* getClockingPrimitive(nVQKORAS100::tStatus& status) = 0;
  virtual iAfePrimitive* getAfePrimitive(nVQKORAS100::tStatus& status) = 0;
  virtual iMainDacPrimitive* getMainDacPrimitive(nVQKORAS100::tStatus& status) = 0;
  // Also fails when the FPGA object is gone or holds none.
  virtual iCalAdcPrimitive* getCalAdcPrimitive(nVQKORAS100::tStatus& status) = 0;
  virtual iPfiPrimitive* getPfiPrimitive(nVQKORAS100::tStatus& status) = 0;
  virtual iAuxIoPrimitive* getAuxIoPrimitive(nVQKORAS100::tStatus& status) = 0;
  // The board's register-map registry.
  virtual vqpelotools::tPixDispatcher* getPixDispatcher(nVQKORAS100::tStatus& status) = 0;
  // -52006 and null when the FPGA object has no engine host.
  virtual iEngineHost* getZorvikHXFpga(nVQKORAS100::tStatus& status) = 0;
  // The calibration store on the board's flash, initialised at bring-up.
  virtual NonvolatileMemory* getNonvolatileMemory(nVQKORAS100::tStatus& status) = 0;
};

// Builds the primitive set over the mapped BAR0 and brings the board up;
// the set is returned (and installed) even when the status holds an error.
using tPrimitiveSetFactory = iPrimitiveSet* (*)(const ZorvikStaticDeviceCapabilities& caps,
                                                uint64_t bar0, nVQKORAS100::tStatus& status);

// The factory every device uses (the driver's own by default).
tPrimitiveSetFactory getPrimitiveSetFactory();
// Replaces the factory; null restores the driver's own.
void setPrimitiveSetFactory(tPrimitiveSetFactory factory);

}  // namespace vqzorvikkbd
