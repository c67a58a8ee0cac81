// The CPLD's SPI transfers as the register accessor sees them, carried out
// on the host's simulated SPI chips. A failed transfer reports the SPI
// master's time-out code unless a test picks another.
#pragma once
#include <cstdint>

#include "host/spiChip.h"
#include "source/registers/spi/iSpiBus.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {

// Built without RTTI, like the driver (see driverDoubles/).
class SpiBusStandIn : public vqzorvikkbd::iSpiBus {
 public:
  explicit SpiBusStandIn(host::SimulatedSpiBus& bus) : bus_(bus) {}
  ~SpiBusStandIn() override;

  uint32_t spiRead(uint32_t chipSelect, uint32_t address,
                   nVQKORAS100::tStatus& status) override;
  void spiWrite(uint32_t chipSelect, uint32_t address, uint32_t value,
                nVQKORAS100::tStatus& status) override;

  int64_t failureCode = vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady;

 private:
  host::SimulatedSpiBus& bus_;
};

}  // namespace vqtest
