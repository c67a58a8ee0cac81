// One loaded FPGA image: its register maps, the register port through which
// instructions go, the calibration ADC and the engine host. Checks that the
// image is one this driver supports, brings up and checks the JESD204
// transceivers, starts and stops the optional PXI trigger block. A new one
// is built after every reload.
#pragma once
#include <stdint.h>

#include "pixki/RegisterWindow.h"
#include "source/registers/iRegMapProvider.h"
#include "source/registers/zorvikRegisterHolders.h"
#include "source/zorvikPrimitives/CalAdcPrimitive.h"
#include "vqregport/PCIRegisterAccessor.h"
#include "vqregport/RegisterPort.h"

namespace vqzorvikkbd {

class ZorvikHXFpga;

class ZorvikFpga : public iRegMapProvider {
 public:
  static constexpr uint32_t kSignature = 0xAFFEC7EDu;
  // This driver serves images from this revision on ...
  static constexpr uint32_t kOldestSupportedRevision = 0x16042109u;
  // ... that stay compatible with a revision below this one.
  static constexpr uint32_t kFirstUnsupportedCompatRevision = 0x17042715u;
  static constexpr uint32_t kPollTimeoutMs = 1000;
  static constexpr uint32_t kPxiTriggerIdentity = 0xEA;
  enum : uint32_t {
    kClockingAlarmBits = (1u << 0) | (1u << 4) | (1u << 8) | (1u << 12),
    kClockingAlarmClear = 1u << 4,
    kErrorCpldFault = 1u << 4,
    kErrorClockingAlarm = 1u << 8,
    kPxiStart = 1u << 0,
    kPxiStop = 1u << 4,
    kPxiRun = 1u << 8,
    kPxiDone = 1u << 12,
  };

  // Windows: the four FPGA window records of the address map.
  ZorvikFpga(pix::RegisterWindow* windows, uint64_t registerPortAddress,
             nVQKORAS100::tStatus& status);
  ~ZorvikFpga() override;

  void checkSignature(nVQKORAS100::tStatus& status);
  void checkRevision(nVQKORAS100::tStatus& status);
  void selfTest(nVQKORAS100::tStatus& status);
  void checkHardwareStatus(uint8_t& cpldFault, nVQKORAS100::tStatus& status);
  void clearClockingAlarm(nVQKORAS100::tStatus& status);
  void initializeMgt(nVQKORAS100::tStatus& status);
  void checkMgtStatus(bool linkExpected, nVQKORAS100::tStatus& status);
  bool hasPxiTriggerBlock(nVQKORAS100::tStatus& status);
  void startPxiTriggerBlock(nVQKORAS100::tStatus& status);
  void stopPxiTriggerBlock(nVQKORAS100::tStatus& status);
  // A new engine host on the register port (none without a port), then its
  // discovery and engines with the caller's status.
  void createHXFpga(nVQKORAS100::tStatus& status);

  CalAdcPrimitive* getCalAdcPrimitive(nVQKORAS100::tStatus& status);
  ZorvikHXFpga* getZorvikHXFpga(nVQKORAS100::tStatus& status);
  vqregport::RegisterPort* getRegisterPort() { return mRegisterPort; }

  zorvikRegMaps::tS25FlashRegMap* getS25FlashRegMap() { return mRegisters.getS25FlashRegMap(); }
  zorvikRegMaps::tZorvikRegMap::tFpgaClockingCtrl* getFpgaClockingCtrl() {
    return &mRegisters.getZorvikRegMap()->fpgaClockingCtrl;
  }
  zorvikRegMaps::tZorvikRegMap* getZorvikRegMap() { return mRegisters.getZorvikRegMap(); }
  zorvikRegMaps::tJesdMgtControlRegMap* getJesdMgtControlRegMap() {
    return mRegisters.getJesdMgtControlRegMap();
  }
  bool isMgtUp() const { return mMgtUp != 0; }
  bool isPxiTriggerPresent() const { return mPxiTriggerPresent != 0; }

  void registerRegMaps(vqpelotools::tPixDispatcher& registry,
                       nVQKORAS100::tStatus& status) override;
  void unregisterRegMaps(vqpelotools::tPixDispatcher& registry,
                         nVQKORAS100::tStatus& status) override;

 private:
  void runMgtBringUp(nVQKORAS100::tStatus& status);

  ZorvikFpgaRegisters mRegisters;
  vqregport::PCIRegisterAccessor mPortAccessor;
  vqregport::RegisterPort* mRegisterPort;
  ZorvikHXFpga* mHXFpga;
  CalAdcPrimitive* mCalAdc;
  uint8_t mMgtUp;
  uint8_t mPxiTriggerPresent;
};

}  // namespace vqzorvikkbd
