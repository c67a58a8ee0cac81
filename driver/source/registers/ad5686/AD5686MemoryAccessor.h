// The accessor behind the AD5686 register map: a write of one of the map's
// command slots (the register address is the slot's index) becomes the
// chip's 24-bit command word, sent as an SPI write to chip register 0. The
// chip is never read.
// AD5686 command words: command in bits 23-20, a one-hot DAC mask (A 1,
// B 2, C 4, D 8) in bits 19-16, data in bits 15-0.
#pragma once
#include <stdint.h>

#include "source/registers/spi/SpiRegisterAccessor.h"
#include "source/registers/spi/iSpiBus.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class AD5686MemoryAccessor {
 public:
  AD5686MemoryAccessor(iSpiBus* device, uint32_t chipSelect) : mSpi(device, chipSelect, 0) {}
  virtual ~AD5686MemoryAccessor();

  // Index 0 raw word, 2-5 DAC A-D value (bit 16: update), 6-9 reset of DAC
  // A-D (bit 0; clear sends nothing), 10 power-down control; any other
  // index: -52003 and nothing sent.
  void write(uint32_t index, uint32_t value, nVQKORAS100::tStatus& status);

  // Helpers with the same encodings; nothing in the driver calls them.
  uint32_t encodeCommand(uint32_t command, uint32_t address, uint32_t data,
                         nVQKORAS100::tStatus& status) const;
  void softwareReset(uint32_t dac, uint32_t flag, nVQKORAS100::tStatus& status);
  void powerDown(uint32_t value, nVQKORAS100::tStatus& status);
  void writeRaw(uint32_t word, nVQKORAS100::tStatus& status);

 private:
  SpiRegisterAccessor mSpi;
};

}  // namespace vqzorvikkbd
