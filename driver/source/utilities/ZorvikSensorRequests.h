// The board device's side of its monitor: building it at start and the
// steps of the sensor requests and of the self test once the request gate
// has admitted the call.
#pragma once
#include <stdint.h>

#include "source/tamsel/ZorvikDeviceMonitor.h"
#include "source/tamsel/ZorvikDeviceMonitorConstants.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

// Milliunits per unit of a temperature or power reading.
constexpr uint32_t kSensorScale = 1000;

// A monitor on the mapped BAR0, or null: the allocation reports -52000 into
// `status`; a monitor whose construction fails is deleted and not reported.
ZorvikDeviceMonitor* createDeviceMonitor(uint64_t bar0Mapping, nVQKORAS100::tStatus& status);

// Without a monitor: -52002; an index of 12 or more: -52005.
uint32_t readMonitorSensor(ZorvikDeviceMonitor* monitor, uint32_t sensor,
                           nVQKORAS100::tStatus& status);
void readMonitorThresholds(ZorvikDeviceMonitor* monitor, uint32_t sensor, uint64_t thresholds[3],
                           nVQKORAS100::tStatus& status);
void writeMonitorThresholds(ZorvikDeviceMonitor* monitor, uint32_t sensor,
                            const uint64_t thresholds[3], nVQKORAS100::tStatus& status);

// The monitor's part of the self test: the identity record, then every
// sensor once; nothing without a monitor.
void selfTestMonitor(ZorvikDeviceMonitor* monitor, nVQKORAS100::tStatus& status);

// A temperature or power reading: the selector mapped to its sensor, read by
// `readSensor(index, status)` (the device's gated sensor read), with the
// scale set only while the status stays clear. Both outputs start at 0.
template <class ReadSensor>
void readScaledSensor(uint32_t index, bool mapped, uint32_t& value, uint32_t& scale,
                      nVQKORAS100::tStatus& status, ReadSensor readSensor) {
  value = 0;
  scale = 0;
  if (!mapped) return;
  value = readSensor(index, status);
  if (status.isNotFatal()) scale = kSensorScale;
}

template <class ReadSensor>
void readDeviceTemperature(uint32_t temperature, uint32_t& value, uint32_t& scale,
                           nVQKORAS100::tStatus& status, ReadSensor readSensor) {
  const bool clear = status.isNotFatal();
  const uint32_t index =
      ZorvikDeviceMonitorConstants::getTemperatureSensorIndex(temperature, status);
  readScaledSensor(index, clear && status.isNotFatal(), value, scale, status, readSensor);
}

template <class ReadSensor>
void readDevicePower(int32_t power, uint32_t& value, uint32_t& scale,
                     nVQKORAS100::tStatus& status, ReadSensor readSensor) {
  const bool clear = status.isNotFatal();
  const uint32_t index = ZorvikDeviceMonitorConstants::getPowerSensorIndex(power, status);
  readScaledSensor(index, clear && status.isNotFatal(), value, scale, status, readSensor);
}

}  // namespace vqzorvikkbd
