// What the SPI register accessor needs of the front-end CPLD: one complete
// SPI transfer to a register of the chip on a chip select. The CPLD object
// implements it with its SPI master.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class iSpiBus {
 public:
  virtual ~iSpiBus();
  // The register value; meaningless when the status reports a failure.
  virtual uint32_t spiRead(uint32_t chipSelect, uint32_t address,
                           nVQKORAS100::tStatus& status) = 0;
  virtual void spiWrite(uint32_t chipSelect, uint32_t address, uint32_t value,
                        nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqzorvikkbd
