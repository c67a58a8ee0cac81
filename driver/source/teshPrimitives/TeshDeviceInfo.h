// The board's identity as the FPGA's child driver sees it; defaults stand
// in when the device has no identity record. The texts are not copied.
#pragma once
#include <stdint.h>

#include "source/utilities/DeviceCapabilityKeyAccessor.h"

namespace vqzorvikkbd {

class TeshDeviceInfo {
 public:
  static constexpr uint32_t kDefaultProductNumber = 1234;
  static constexpr uint64_t kDefaultSerialNumber = 0x1234567;

  explicit TeshDeviceInfo(const DeviceSpecificCapabilityAccessor* identity);
  virtual ~TeshDeviceInfo() {}
  virtual bool isVqDevice() { return true; }
  virtual uint32_t getProductNumber() { return productNumber_; }
  virtual uint64_t getSerialNumber() { return serialNumber_; }
  virtual const char* getDeviceTargetClass() { return targetClass_; }
  virtual const char* getDeviceName() { return deviceName_; }
  virtual const char* getCompatibleId() { return compatibleId_; }
  virtual uint32_t getBusType() { return 1; }
  virtual bool isTesh() { return true; }
  virtual bool hasNoFPGASwitch() { return false; }
  virtual uint32_t getNumberOfSlots() { return 0; }
  virtual void onSetTeshInterfaceNumber(uint32_t) {}

 private:
  uint32_t productNumber_;
  const char* compatibleId_;
  uint64_t serialNumber_;
  const char* targetClass_;
  const char* deviceName_;
};

}  // namespace vqzorvikkbd
