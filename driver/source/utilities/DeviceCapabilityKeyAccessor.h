// Who the board is: model by subsystem ID, serial number, geographic
// address and revision keys from the bridge, and the five device
// properties built from them.
#pragma once
#include <stdint.h>

#include "source/utilities/capabilityReaders.h"
#include "vqkora/driver/tProperty.h"

namespace vqzorvikkbd {

class DeviceSpecificCapabilityAccessor {
 public:
  static constexpr uint32_t kPropertyCount = 5;

  DeviceSpecificCapabilityAccessor(nVQK9K_1_1::iIoAccessor* bridge,
                                   const tDeviceSpecific* deviceSpecificBlock,
                                   uint16_t subsystemId, nVQKORAS100::tStatus& status);

  uint16_t getSubsystemId() const { return subsystemId_; }
  const char* getSubsystemIdText() const { return subsystemIdText_; }
  uint64_t getSerialNumber() const { return serialNumber_; }
  const char* getSerialNumberText() const { return serialText_; }
  const char* getModelName() const { return modelName_; }
  const char* getTargetClassName() const { return targetClassName_; }
  uint16_t getHardwareRevision() const { return keys_[0]; }
  uint16_t getOldestCompatibleRevision() const { return keys_[1]; }
  uint16_t getSecondCurrent() const { return keys_[2]; }
  uint16_t getSecondOldestCompatible() const { return keys_[3]; }
  uint32_t getGeographicAddress() const { return geographicAddress_; }
  nVQKORA000::tProperty* const* getProperties() { return propertyList_; }
  uint32_t getPropertyCount() const { return kPropertyCount; }

 private:
  uint16_t subsystemId_;
  char subsystemIdText_[7];
  uint64_t serialNumber_;
  char serialText_[17];
  const char* modelName_;
  const char* targetClassName_;
  uint16_t keys_[4];
  nVQKORA000::tProperty properties_[kPropertyCount];
  uint32_t geographicAddress_;
  uint32_t hardwareRevision_;
  nVQKORA000::tProperty* propertyList_[kPropertyCount + 1];
};

// Driver against board: the revision keys must be ordered and within
// what this driver supports.
void checkDriverVersionCompatibility(const DeviceSpecificCapabilityAccessor& identity,
                                     nVQKORAS100::tStatus& status);

}  // namespace vqzorvikkbd
