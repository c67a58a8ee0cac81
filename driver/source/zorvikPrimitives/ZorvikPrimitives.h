// The board primitive set: builds every hardware-facing part of the board
// once an FPGA image is loaded, brings the board up in a fixed order, stages
// and commits the common and per-channel settings, and rebuilds the
// FPGA-dependent parts around a reload. No lock of its own: every call runs
// on the start-up thread or under the device's request mutex.
#pragma once
#include <stdint.h>

#include "source/iPrimitiveSet.h"
#include "source/nonvolatileMemory/NonvolatileMemory.h"
#include "source/nonvolatileMemory/S25FlashRegisterSet.h"
#include "source/registers/FpgaAddressMap.h"
#include "source/registers/ZorvikDeviceRegisters.h"
#include "source/registers/zorvikRegisterHolders.h"
#include "source/utilities/SettlingTimer.h"
#include "source/utilities/ZorvikStaticDeviceCapabilities.h"
#include "source/utilities/zorvikSettings.h"
#include "source/zorvikPrimitives/AfePrimitive.h"
#include "source/zorvikPrimitives/AuxIoPrimitive.h"
#include "source/zorvikPrimitives/CalAdcPrimitive.h"
#include "source/zorvikPrimitives/ClockingPrimitive.h"
#include "source/zorvikPrimitives/MainDacPrimitive.h"
#include "source/zorvikPrimitives/PfiPrimitive.h"
#include "source/zorvikPrimitives/ZorvikAdjustmentDacBank.h"
#include "source/zorvikPrimitives/ZorvikCpld.h"
#include "source/zorvikPrimitives/ZorvikFpga.h"

namespace vqzorvikkbd {

class ZorvikPrimitives : public iPrimitiveSet {
 public:
  // Builds every member and brings the board up; failures only in the
  // status, the members after the failing step stay null.
  ZorvikPrimitives(const ZorvikStaticDeviceCapabilities& capabilities, uint64_t bar0,
                   nVQKORAS100::tStatus& status);
  ~ZorvikPrimitives() override;

  void selfTest(nVQKORAS100::tStatus& status) override;
  void checkHardwareStatus(nVQKORAS100::tStatus& status) override;
  void deployCommonSettings(vqzorvikkbdtypes::CommonSettings settings,
                            nVQKORAS100::tStatus& status) override;
  void deployChannelSettings(uint32_t channel, vqzorvikkbdtypes::PerChannelSettings settings,
                             nVQKORAS100::tStatus& status) override;
  void commit(bool force, SettlingTimer& timer, nVQKORAS100::tStatus& status) override;
  void resetDevice(SettlingTimer& timer, nVQKORAS100::tStatus& status) override;
  bool isNull() override { return false; }
  void prepareFpgaReconfig(nVQKORAS100::tStatus& status) override;
  void finishFpgaReconfig(nVQKORAS100::tStatus& status) override;
  AfePrimitive* getAfePrimitive(nVQKORAS100::tStatus& status) override;
  CalAdcPrimitive* getCalAdcPrimitive(nVQKORAS100::tStatus& status) override;
  iClockingPrimitive* getClockingPrimitive(nVQKORAS100::tStatus& status) override;
  MainDacPrimitive* getMainDacPrimitive(nVQKORAS100::tStatus& status) override;
  ZorvikDeviceRegisters* getPixDispatcher(nVQKORAS100::tStatus& status) override;
  NonvolatileMemory* getNonvolatileMemory(nVQKORAS100::tStatus& status) override;
  // No engine host is built yet: -52006 (or, without FPGA object, its
  // code) and null.
  iEngineHost* getZorvikHXFpga(nVQKORAS100::tStatus& status) override;
  iPfiPrimitive* getPfiPrimitive(nVQKORAS100::tStatus& status) override;
  iAuxIoPrimitive* getAuxIoPrimitive(nVQKORAS100::tStatus& status) override;

  // The members, for tests and the device's own steps.
  ZorvikFpga* getFpga() const { return mFpga; }
  ZorvikCpld* getCpld() const { return mCpld; }
  ClockingPrimitive* getClocking() const { return mClocking; }
  AuxIoPrimitive* getAuxIo() const { return mAuxIo; }
  PfiPrimitive* getPfi() const { return mPfi; }
  S25FlashRegisterSet* getFlashRegisterSet() const { return mFlashRegisters; }

 private:
  void build(const ZorvikStaticDeviceCapabilities& capabilities, nVQKORAS100::tStatus& status);
  void bringUp(nVQKORAS100::tStatus& status);
  // Takes every pointer into the FPGA object away from the members that
  // hold one: registry, flash register set, clocking primitive.
  void withdrawFpga();
  // The FPGA object, or its absence reported.
  ZorvikFpga* fpgaFor(nVQKORAS100::tStatus& status);

  FpgaAddressMap mAddressMap;
  ZorvikFpga* mFpga;
  S25FlashRegisterSet* mFlashRegisters;
  NonvolatileMemory* mStore;
  ZorvikCpld* mCpld;
  ZorvikAdjustmentDacRegisters* mAdjustmentDacRegisters;
  ZorvikDeviceRegisters* mRegistry;
  ZorvikAdjustmentDacBank* mAdjustmentDacBank;
  MainDacPrimitive* mMainDac;
  ClockingPrimitive* mClocking;
  AfePrimitive* mAfe;
  AuxIoPrimitive* mAuxIo;
  PfiPrimitive* mPfi;
  MainDacPathSelect* mPathSelects[4];
};

}  // namespace vqzorvikkbd
