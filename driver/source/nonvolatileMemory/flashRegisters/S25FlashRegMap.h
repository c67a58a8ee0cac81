// The flash controller's five registers as the flash driver uses them:
// shadowed 32-bit registers in one mapped window (address 0x00, write data
// 0x04, read data 0x08, capability 0x0C, control/status 0x10). A narrow
// stand-in for the generated controller map, kept apart so that the
// generated map's register objects can take its place.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace zorvikRegMaps {

class tS25FlashRegMap;

class tS25FlashRegister {
 public:
  tS25FlashRegister(tS25FlashRegMap* map, uint32_t offset, uint32_t clearAfterWrite = 0);

  uint32_t getShadow() const { return shadow_; }
  // The shadow takes the value; a change marks the register dirty.
  void set(uint32_t value);
  void setField(uint32_t mask, uint32_t shift, uint32_t value);
  // Writes a dirty (or forced) shadow; -52006 outside the mapped window.
  void flush(nVQKORAS100::tStatus& status, bool force = false);
  // Reads the register into the shadow; -52006 outside the mapped window.
  void refresh(nVQKORAS100::tStatus& status);
  void reinitialize();

 private:
  tS25FlashRegMap* map_;
  uint32_t hardwareAddress_;
  uint32_t shadow_;
  uint32_t clearAfterWrite_;   // strobe bits that a written word carries only once
  uint8_t dirty_;
  uint8_t accessible_;
};

// The controller's map on a mapped window {kernel address, size}; `base` is
// the controller's offset in that window.
class tS25FlashRegMap {
 public:
  static constexpr uint32_t kAddress = 0x00;
  static constexpr uint32_t kWriteData = 0x04;
  static constexpr uint32_t kReadData = 0x08;
  static constexpr uint32_t kCapability = 0x0C;
  static constexpr uint32_t kControlStatus = 0x10;
  static constexpr uint32_t kStartBit = 1u << 8;

  tS25FlashRegMap(uint64_t mappedAddress, uint64_t windowSize, uint32_t base);
  // Every shadow 0, nothing dirty.
  void reinitialize();
  uint64_t getMappedAddress() const { return mappedAddress_; }
  uint64_t getWindowSize() const { return windowSize_; }
  uint32_t getBase() const { return base_; }

 private:
  // Before the registers: they take their addresses from these.
  uint64_t mappedAddress_;
  uint64_t windowSize_;
  uint32_t base_;

 public:
  tS25FlashRegister address;
  tS25FlashRegister writeData;
  tS25FlashRegister readData;
  tS25FlashRegister capability;
  tS25FlashRegister controlStatus;
};

}  // namespace zorvikRegMaps
