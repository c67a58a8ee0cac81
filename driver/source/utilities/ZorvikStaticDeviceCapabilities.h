// Compiled-in capabilities of each model.
#pragma once
#include <stdint.h>

#include "vqkora/containers/tFixedPoint.h"

namespace vqzorvikkbd {

// A read-only set of values fixed at construction: there are no setters, and an unknown ID can be
// recognised by a channel count of 0.
class ZorvikStaticDeviceCapabilities {
 public:
  // Also sizes the table rows and the published record, whose 232 bytes are 72 plus 10 entries of
  // 16; changing it breaks that record's size assertion.
  static constexpr uint32_t kFixedCount = 10;
  // Zero fields and default formats for an ID outside the six.
  explicit ZorvikStaticDeviceCapabilities(uint16_t subsystemId);

  uint64_t numChannels() const { return numChannels_; }
  uint64_t sizeValue() const { return sizeValue_; }
  uint32_t value100M() const { return value100M_; }
  uint16_t value8() const { return value8_; }
  uint32_t clockingOption() const { return clockingOption_; }
  uint32_t adjustmentDacVariant() const { return adjustmentDacVariant_; }
  uint32_t valueA() const { return valueA_; }
  uint32_t valueB() const { return valueB_; }
  // The index is not checked and must be below kFixedCount. The reference is valid only as long as
  // this object.
  const nVQKORA000::tFixedPointValue& fixed(uint32_t i) const { return fixed_[i]; }
  uint8_t flagA() const { return flagA_; }
  uint8_t flagB() const { return flagB_; }

 private:
  uint64_t numChannels_;
  uint64_t sizeValue_;
  uint32_t value100M_;
  uint16_t value8_;
  uint32_t clockingOption_;
  uint32_t adjustmentDacVariant_;
  uint32_t valueA_;
  uint32_t valueB_;
  nVQKORA000::tFixedPointValue fixed_[kFixedCount];
  uint8_t flagA_;
  uint8_t flagB_;
};

}  // namespace vqzorvikkbd
