// Register reads and writes of one chip behind the CPLD's SPI master. Maps
// number their registers in bytes; the shift turns that into the chip's
// register number.
#pragma once
#include <stdint.h>

#include "source/registers/spi/iSpiBus.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class SpiRegisterAccessor {
 public:
  SpiRegisterAccessor(iSpiBus* device, uint32_t chipSelect, uint32_t addressShift)
      : mDevice(device), mChipSelect(chipSelect), mAddressShift(addressShift) {}

  // Each call is one complete transfer; the bus's errors pass through.
  uint32_t read(uint32_t address, nVQKORAS100::tStatus& status) {
    if (status.isFatal()) return 0;
    return mDevice->spiRead(mChipSelect, chipAddress(address), status);
  }

  void write(uint32_t address, uint32_t value, nVQKORAS100::tStatus& status) {
    if (status.isFatal()) return;
    mDevice->spiWrite(mChipSelect, chipAddress(address), value, status);
  }

  uint32_t chipSelect() const { return mChipSelect; }
  uint32_t addressShift() const { return mAddressShift; }

 private:
  uint32_t chipAddress(uint32_t address) const { return address >> (mAddressShift % 32); }

  iSpiBus* mDevice;   // not owned
  uint32_t mChipSelect;
  uint32_t mAddressShift;
};

}  // namespace vqzorvikkbd
