/*
 * Models a serial EEPROM seen through a memory window whose meaning depends on four settings
 * registers. mode() recognises the exact setting patterns for reading data, enabling writes and
 * writing data; window accesses then act on the memory, the write-enable latch or the busy
 * counter. Storing a byte takes a window write in enable mode, then one in data mode, then status
 * reads until busy clears.
 */
#include "host/serialEeprom.h"

#include <string>

#include "host/violations.h"

namespace host {

SerialEepromBlock::SerialEepromBlock() : RegisterBlock("eeprom", kBlockSize) {}

SerialEepromBlock::Mode SerialEepromBlock::mode() const {
  const uint32_t* s = settings_;
  // All four words must match, so a half-updated set of settings yields kNone and a window access
  // is then reported.
  if (s[0] != 0x0F0D4A09) return Mode::kNone;
  if (s[1] == 0x8810C008 && s[2] == 0 && s[3] == 0x30000) return Mode::kRead;
  if (s[1] == 0x88000008 && s[2] == 8 && s[3] == 0x50006) return Mode::kEnable;
  if (s[1] == 0x88000008 && s[2] == 0x8100008 && s[3] == 0x50002) return Mode::kData;
  return Mode::kNone;
}

uint64_t SerialEepromBlock::read(uint64_t offset, unsigned width) {
  if (offset == 0xC0 && width == 4) return windowOffset_ | (n_ & 0x1F);
  const uint64_t windowSize = 1ull << n_;
  if (offset >= windowOffset_ && offset < windowOffset_ + windowSize) {
    const uint64_t inWindow = offset - windowOffset_;
    const Mode m = mode();
    if (m == Mode::kRead && width == 4) {
      uint32_t word = 0;
      for (unsigned i = 0; i < 4; ++i) {
        // The mask wraps addresses at the end of memory, which needs kMemorySize to be a power of
        // two.
        word |= uint32_t(memory_[(windowAddress_ + inWindow + i) & (kMemorySize - 1)]) << (8 * i);
      }
      return word;
    }
    if ((m == Mode::kEnable || m == Mode::kData) && width == 1) {
      // Busy is sampled before the countdown: with busyLeft_ at 2, two status reads show busy and
      // the third shows ready. kForever is not counted down.
      const bool busy = busyLeft_ > 0;
      if (busyLeft_ != kForever && busyLeft_ > 0) --busyLeft_;
      return (busy ? 1u : 0u) | (writeEnabled_ ? 2u : 0u);
    }
    reportViolation("eeprom: window read of " + std::to_string(width) +
                    " bytes under settings none of the driver's");
    return 0xFFFFFFFF;
  }
  reportViolation("eeprom: read at " + std::to_string(offset) + " where no register lies");
  return 0xFFFFFFFF;
}

void SerialEepromBlock::write(uint64_t offset, unsigned width, uint64_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  if (width == 4 && offset == 0xE0) {
    if (v & 0xFF) reportViolation("eeprom: window address with bits 0-7 set");
    windowAddress_ = v & ~0xFFu;
    return;
  }
  if (width == 4 && offset >= 0x580 && offset <= 0x58C && offset % 4 == 0) {
    // Offset 0x588 gives index 2.
    settings_[(offset - 0x580) / 4] = v;
    return;
  }
  const uint64_t windowSize = 1ull << n_;
  if (width == 1 && offset >= windowOffset_ && offset < windowOffset_ + windowSize) {
    const Mode m = mode();
    if (m == Mode::kEnable) {
      // The byte written does not matter here; the access itself sets the latch.
      writeEnabled_ = true;
      return;
    }
    if (m == Mode::kData) {
      if (busyLeft_ > 0) {
        reportViolation("eeprom: WRITE while the chip is busy");
        return;
      }
      if (!writeEnabled_) {
        reportViolation("eeprom: WRITE without the write-enable latch");
        return;
      }
      memory_[(windowAddress_ + (offset - windowOffset_)) & (kMemorySize - 1)] =
          static_cast<uint8_t>(v);
      ++bytesWritten_;
      // The latch is spent by each byte, so the next one needs enable mode again.
      writeEnabled_ = false;
      busyLeft_ = busyReads_;
      return;
    }
    reportViolation("eeprom: window write under settings none of the driver's");
    return;
  }
  reportViolation("eeprom: write of " + std::to_string(width) + " bytes at " +
                  std::to_string(offset) + " where no register lies");
}

}  // namespace host
