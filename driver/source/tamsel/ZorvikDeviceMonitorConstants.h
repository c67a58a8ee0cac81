// Request-level selectors to monitor sensor numbers.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class ZorvikDeviceMonitorConstants {
 public:
  static constexpr uint32_t kNumSensors = 12;
  static constexpr uint32_t kNumThresholdItems = 6;
  // Each sets -52005 and returns 0 for an argument outside its table; none
  // looks at the status on entry.
  static uint32_t getSensorIndex(uint32_t index, nVQKORAS100::tStatus& status);
  static uint32_t getTemperatureSensorIndex(uint32_t temperature, nVQKORAS100::tStatus& status);
  static uint32_t getPowerSensorIndex(int32_t power, nVQKORAS100::tStatus& status);
};

}  // namespace vqzorvikkbd
