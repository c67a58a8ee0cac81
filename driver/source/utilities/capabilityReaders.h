// The three bridge capabilities the device reads for its identity.
#pragma once
#include <stdint.h>

#include "source/utilities/tGLEMM.h"
#include "vqkora/pci/tPCIDevice.h"

namespace vqzorvikkbd {

class tSerialNumber : public tCapabilityReader {
 public:
  static constexpr uint32_t kID = 4;
  uint32_t getID() const override { return kID; }
  void readCapability(tGLEMM& bridge, uint32_t offset, nVQKORAS100::tStatus& status) override;
  uint64_t getValue() const { return value_; }

 private:
  uint64_t value_ = 0;
};

class tGeographicAddress : public tCapabilityReader {
 public:
  static constexpr uint32_t kID = 0x4741;
  uint32_t getID() const override { return kID; }
  void readCapability(tGLEMM& bridge, uint32_t offset, nVQKORAS100::tStatus& status) override;
  uint32_t getValue() const { return value_; }

 private:
  uint32_t value_ = 0xFFFFFFFFu;
};

// The device-specific block: u16 (key, value) pairs ended by key 0xFFFF.
class tDeviceSpecific : public tCapabilityReader {
 public:
  static constexpr uint32_t kID = 1;
  // Longer blocks are refused as a bad length before anything is
  // allocated or read.
  static constexpr uint32_t kMaxLength = 4096;

  ~tDeviceSpecific() override;
  uint32_t getID() const override { return kID; }
  void readCapability(tGLEMM& bridge, uint32_t offset, nVQKORAS100::tStatus& status) override;
  const uint8_t* getData() const { return data_; }
  uint32_t getLength() const { return length_; }

 private:
  uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
};

// Value of the first pair with `key`; 0xFFFFFFFF and -52006 when the block
// is empty, has no such key, or ends (0xFFFF or its last byte) first.
uint32_t lookupKey(const tDeviceSpecific* block, uint16_t key, nVQKORAS100::tStatus& status);

// Maps BAR0 of the device, reads capability 1 into `block`, unmaps BAR0.
void readDeviceSpecificBlock(nVQKORA000::tPCIDevice* device, tDeviceSpecific& block,
                             nVQKORAS100::tStatus& status);

}  // namespace vqzorvikkbd
