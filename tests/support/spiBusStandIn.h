// The CPLD's SPI transfers as the register accessor sees them, carried out
// on the host's simulated SPI chips. A failed transfer reports the SPI
// master's time-out code unless a test picks another.
#pragma once
#include <cstdint>

#include "host/spiChip.h"
#include "source/registers/spi/iSpiBus.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {

class SpiBusStandIn : public vqzorvikkbd::iSpiBus {
 public:
  explicit SpiBusStandIn(host::SimulatedSpiBus& bus) : bus_(bus) {}

  uint32_t spiRead(uint32_t chipSelect, uint32_t address,
                   nVQKORAS100::tStatus& status) override {
    if (status.isFatal()) return 0;
    uint32_t value = 0xDEADBEEF;   // garbage on failure
    if (!bus_.read(chipSelect, address, value)) {
      VQ_SET_CODE(status, failureCode);
    }
    return value;
  }

  void spiWrite(uint32_t chipSelect, uint32_t address, uint32_t value,
                nVQKORAS100::tStatus& status) override {
    if (status.isFatal()) return;
    if (!bus_.write(chipSelect, address, value)) VQ_SET_CODE(status, failureCode);
  }

  int64_t failureCode = vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady;

 private:
  host::SimulatedSpiBus& bus_;
};

}  // namespace vqtest
