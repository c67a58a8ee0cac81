// The front-end CPLD: its two register maps, identity and error checks, the
// initialisation and reconfiguration pulses, and the SPI master that every
// SPI chip of the board lies behind (chip select 0 DAC38J84, 1 LMK04828,
// 2 adjustment DAC). Built once per primitive set; survives FPGA reloads.
#pragma once
#include <stdint.h>

#include "pixki/RegisterWindow.h"
#include "source/registers/iRegMapProvider.h"
#include "source/registers/spi/SpiMaster.h"
#include "source/registers/zorvikRegisterHolders.h"

namespace vqzorvikkbd {

class ZorvikCpld : public iCpldServices {
 public:
  static constexpr uint32_t kSignature = 0xF0015AFEu;
  enum : uint32_t {
    kErrorInitialise = 1u << 0,
    kErrorReconfigure = 1u << 4,
    kErrorFlag0 = 1u << 0,
    kErrorFlag8 = 1u << 8,
    kErrorFlag12 = 1u << 12,
    kErrorFlag16 = 1u << 16,
    kAuxInterfaceInitialise = 1u << 0,
  };

  // The two CPLD window records of the address map. No hardware access.
  explicit ZorvikCpld(pix::RegisterWindow* windows);
  ~ZorvikCpld() override;

  void initializeAuxInterface(nVQKORAS100::tStatus& status);
  void checkSignature(nVQKORAS100::tStatus& status);
  void selfTest(nVQKORAS100::tStatus& status);
  void checkHardwareStatus(nVQKORAS100::tStatus& status);
  void initialize(nVQKORAS100::tStatus& status);
  void prepareReconfig(nVQKORAS100::tStatus& status);

  uint32_t spiRead(uint32_t chipSelect, uint32_t address, nVQKORAS100::tStatus& status) override;
  void spiWrite(uint32_t chipSelect, uint32_t address, uint32_t data,
                nVQKORAS100::tStatus& status) override;

  void registerRegMaps(vqpelotools::tPixDispatcher& registry,
                       nVQKORAS100::tStatus& status) override;
  void unregisterRegMaps(vqpelotools::tPixDispatcher& registry,
                         nVQKORAS100::tStatus& status) override;

  zorvikRegMaps::tZorvikAfeCpldRegMap* getAfeCpldRegMap() { return mRegisters.getAfeCpldRegMap(); }
  zorvikRegMaps::tAuxInterfaceRegMap* getAuxInterfaceRegMap() {
    return mRegisters.getAuxInterfaceRegMap();
  }
  SpiMaster& getSpiMaster() { return mSpiMaster; }

 private:
  ZorvikCpldRegisters mRegisters;
  SpiMaster mSpiMaster;
};

}  // namespace vqzorvikkbd
