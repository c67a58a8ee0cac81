// An SPI bus stand-in whose failures name the register: a failed transfer
// to register N reports kBaseCode - N, so tests can tell which of several
// failures reached the caller.
#pragma once
#include <cstdint>

#include "host/spiChip.h"
#include "source/registers/spi/iSpiBus.h"

namespace vqtest {

// Built without RTTI, like the driver (see driverDoubles/).
class AddressCodedSpiBus : public vqzorvikkbd::iSpiBus {
 public:
  static constexpr int64_t kBaseCode = -60000;

  explicit AddressCodedSpiBus(host::SimulatedSpiBus& bus) : bus_(bus) {}
  ~AddressCodedSpiBus() override;

  uint32_t spiRead(uint32_t chipSelect, uint32_t address,
                   nVQKORAS100::tStatus& status) override;
  void spiWrite(uint32_t chipSelect, uint32_t address, uint32_t value,
                nVQKORAS100::tStatus& status) override;

 private:
  host::SimulatedSpiBus& bus_;
};

}  // namespace vqtest
