// A serial-memory controller with a 32 KiB SPI EEPROM behind it, as a block
// a test mounts where it likes: window descriptor 0xC0 (bits 0-4 n, bits
// 8-31 the data window's offset), window address 0xE0, settings 0x580 to
// 0x58C, and a data window of 2^n bytes whose accesses become EEPROM
// commands under the loaded settings: a 32-bit read reads memory (READ), a
// byte read returns the status register (RDSR: bit 0 write in progress,
// bit 1 write enabled), a byte write sends WREN or WRITE. WRITE needs the
// write-enable latch, clears it and keeps the chip busy for k status reads.
// Reported: WRITE without the latch or while busy, settings that are none of
// the three sets a driver uses, a window address with bits 0-7 set, any
// other access of the window.
#pragma once
#include <array>
#include <cstdint>

#include "host/bar0.h"

namespace host {

class SerialEepromBlock : public RegisterBlock {
 public:
  static constexpr uint64_t kBlockSize = 0x20000;
  static constexpr uint32_t kMemorySize = 0x8000;
  static constexpr uint64_t kForever = UINT64_MAX;

  SerialEepromBlock();

  uint64_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint64_t value) override;

  // Switches.
  void setWindowBits(uint32_t n) { n_ = n; }          // any n
  void setWindowOffset(uint32_t offset) { windowOffset_ = offset; }
  void setBusyReads(uint64_t k) { busyReads_ = k; }   // kForever: stuck busy

  uint8_t byte(uint32_t address) const { return memory_[address & (kMemorySize - 1)]; }
  void fill(uint32_t address, uint8_t value) { memory_[address & (kMemorySize - 1)] = value; }
  uint64_t bytesWritten() const { return bytesWritten_; }
  uint32_t windowAddress() const { return windowAddress_; }

 private:
  enum class Mode { kNone, kRead, kEnable, kData };
  Mode mode() const;

  std::array<uint8_t, kMemorySize> memory_{};
  uint32_t n_ = 10;
  uint32_t windowOffset_ = 0x10000;
  uint32_t windowAddress_ = 0;
  uint32_t settings_[4] = {};
  uint64_t busyReads_ = 3;
  uint64_t busyLeft_ = 0;
  bool writeEnabled_ = false;
  uint64_t bytesWritten_ = 0;
};

}  // namespace host
