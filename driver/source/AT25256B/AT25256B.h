// A 32 KiB SPI serial EEPROM behind a memory-mapped serial-memory
// controller: controller registers and a data window whose byte accesses
// the controller turns into EEPROM commands. Nothing in the board builds
// one; the calibration data live in the flash.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class AT25256B {
 public:
  static constexpr uint32_t kSize = 0x8000;
  static constexpr uint32_t kPollTimeoutMs = 1000;
  enum : uint32_t {
    kWindowDescriptor = 0xC0,
    kWindowAddress = 0xE0,
    kSetting0 = 0x580,
    kSetting1 = 0x584,
    kSetting2 = 0x588,
    kOpcodes = 0x58C,
  };

  explicit AT25256B(uint64_t base) : mBase(base) {}

  // Offset and size multiples of 4 (-52005), inside the EEPROM (-52005).
  void read(uint32_t offset, uint64_t size, uint8_t* buffer, nVQKORAS100::tStatus& status);
  // Byte by byte, each with a write enable and a status poll; stops at the
  // first failure (-52007 when the EEPROM stays busy for 1000 ms).
  void write(uint32_t offset, uint64_t size, const uint8_t* buffer, nVQKORAS100::tStatus& status);

 private:
  struct tWindow {
    uint32_t n;            // the window is 2^n bytes
    uint64_t size;
    uint64_t dataOffset;   // from the base
  };
  // A window of 64 KiB or more is reported (-52018) before the range is
  // checked, and the transfer still follows; a bad range ends the call.
  bool openWindow(uint32_t offset, uint64_t size, tWindow& window, nVQKORAS100::tStatus& status);
  void writeBytes(const tWindow& window, uint32_t offset, uint64_t size, const uint8_t* buffer,
                  nVQKORAS100::tStatus& status);
  void selectPage(const tWindow& window, uint64_t page);
  void loadSettings(uint32_t setting1, uint32_t setting2, uint32_t opcodes);
  void writeByte(const tWindow& window, uint64_t windowOffset, uint8_t value,
                 nVQKORAS100::tStatus& status);
  void waitReady(const tWindow& window, nVQKORAS100::tStatus& status);
  volatile uint8_t* at(uint64_t offset) const {
    return reinterpret_cast<volatile uint8_t*>(mBase + offset);
  }

  uint64_t mBase;
};

}  // namespace vqzorvikkbd
