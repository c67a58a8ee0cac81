// The accessor behind the AD5664 register map: a write of one of the map's
// command slots (the register address is the slot's index) becomes the
// chip's 24-bit command word, sent as an SPI write to chip register 0. The
// chip is never read.
// AD5664 command words: command in bits 21-19, DAC address 0-3 (A-D) in
// bits 18-16, data in bits 15-0; bits 23-22 are 0.
#pragma once
#include <stdint.h>

#include "source/registers/spi/SpiRegisterAccessor.h"
#include "source/registers/spi/iSpiBus.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class AD5664MemoryAccessor {
 public:
  AD5664MemoryAccessor(iSpiBus* device, uint32_t chipSelect) : mSpi(device, chipSelect, 0) {}
  virtual ~AD5664MemoryAccessor();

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
