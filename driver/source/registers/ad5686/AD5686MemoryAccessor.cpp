/*
 * Turns a write to a slot index into one command word for the chip and sends it over SPI. The
 * index picks the encoding, and whatever is sent goes out through writeRaw. Slots 2 to 5 and 6 to
 * 9 each turn their position into a one-hot DAC mask.
 */
#include "source/registers/ad5686/AD5686MemoryAccessor.h"

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace {

constexpr uint32_t kWriteInput = 1;
constexpr uint32_t kWriteAndUpdate = 3;
constexpr uint32_t kPowerDown = 4;
constexpr uint32_t kReset = 6;

}  // namespace

AD5686MemoryAccessor::~AD5686MemoryAccessor() {}

// Fields are masked after shifting, so extra bits are dropped: command 3, mask 2 and data 0x1234
// give 0x321234.
uint32_t AD5686MemoryAccessor::encodeCommand(uint32_t command, uint32_t address, uint32_t data,
                                             nVQKORAS100::tStatus& status) const {
  if (status.isFatal()) return 0;
  return (command << 20 & 0xF00000u) | (address << 16 & 0xF0000u) | (data & 0xFFFFu);
}

void AD5686MemoryAccessor::writeRaw(uint32_t word, nVQKORAS100::tStatus& status) {
  mSpi.write(0, word, status);
}

void AD5686MemoryAccessor::softwareReset(uint32_t mask, uint32_t flag,
                                         nVQKORAS100::tStatus& status) {
  if (status.isFatal() || (flag & 1u) == 0) return;
  writeRaw(encodeCommand(kReset, mask, 0, status), status);
}

void AD5686MemoryAccessor::powerDown(uint32_t value, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  writeRaw(encodeCommand(kPowerDown, 0, value & 0xFFFFu, status), status);
}

void AD5686MemoryAccessor::write(uint32_t index, uint32_t value, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (index == 0) {
    writeRaw(value, status);
  } else if (index >= 2 && index <= 5) {
    // Bit 16 picks the command and is then cut off by the data mask, so 0x11234 and 0x01234 send
    // the same data.
    const uint32_t command = (value & 0x10000u) ? kWriteAndUpdate : kWriteInput;
    writeRaw(encodeCommand(command, 1u << (index - 2), value, status), status);
  } else if (index >= 6 && index <= 9) {
    // Index 8 gives mask 4, DAC C; only bit 0 of the value counts.
    softwareReset(1u << (index - 6), value, status);
  } else if (index == 10) {
    powerDown(value, status);
  } else {
    // Index 1 also ends here.
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidForDevice);
  }
}

}  // namespace vqzorvikkbd
