// What the board device uses of the primitive set; the engine host behind
// it is the FPGA object's own. The device builds the set through a factory; until the board
// primitives exist the driver's own factory refuses with -52002 and builds
// nothing.
#pragma once
#include <stdint.h>

#include "source/hxfpga/ZorvikHXFpga.h"
#include "source/utilities/SettlingTimer.h"
#include "source/utilities/ZorvikStaticDeviceCapabilities.h"
#include "source/utilities/zorvikSettings.h"
#include "vqPeloTools/pixDispatcher.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

namespace nVQKORA000 {
class tSession;
}

class iClockingPrimitive {
 public:
  virtual ~iClockingPrimitive() {}
  virtual bool compareSettings(const vqzorvikkbdtypes::ClockingSettings& settings) = 0;
  virtual void deploy(const vqzorvikkbdtypes::ClockingSettings& settings,
                      nVQKORAS100::tStatus& status) = 0;
};

class iAuxIoPrimitive {
 public:
  virtual ~iAuxIoPrimitive() {}
  virtual bool compareSettings(const vqzorvikkbdtypes::AuxIoPowerSettings& settings) = 0;
};

class iPfiPrimitive {
 public:
  virtual ~iPfiPrimitive() {}
  // ORs the staged PFI enable bits into the caller's byte.
  virtual void mergeSettings(vqzorvikkbdtypes::PfiSettings& settings) = 0;
};

class iPrimitiveSet {
 public:
  virtual ~iPrimitiveSet() {}
  virtual bool isNull() = 0;
  virtual void prepareFpgaReconfig(nVQKORAS100::tStatus& status) = 0;
  virtual void finishFpgaReconfig(nVQKORAS100::tStatus& status) = 0;
  virtual void resetDevice(SettlingTimer& timer, nVQKORAS100::tStatus& status) = 0;
  virtual void deployCommonSettings(vqzorvikkbdtypes::CommonSettings settings,
                                    nVQKORAS100::tStatus& status) = 0;
  // Null, setting nothing, when the status already holds an error.
  virtual iClockingPrimitive* getClockingPrimitive(nVQKORAS100::tStatus& status) = 0;
  virtual iPfiPrimitive* getPfiPrimitive(nVQKORAS100::tStatus& status) = 0;
  virtual iAuxIoPrimitive* getAuxIoPrimitive(nVQKORAS100::tStatus& status) = 0;
  // The board's register-map registry.
  virtual vqpelotools::tPixDispatcher* getPixDispatcher(nVQKORAS100::tStatus& status) = 0;
  // -52006 and null when the FPGA object has no engine host.
  virtual ZorvikHXFpga* getZorvikHXFpga(nVQKORAS100::tStatus& status) = 0;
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
