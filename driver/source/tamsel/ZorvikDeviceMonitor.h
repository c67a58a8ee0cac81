// The board device's handle on the device monitor: the kit's port at
// BAR0 + 0x40000 and the twelve sensors.
#pragma once
#include <stdint.h>

#include "source/tamsel/ZorvikMonitorSensor.h"
#include "tamselddk/TamselIsoPort.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class ZorvikDeviceMonitor {
 public:
  static constexpr uint32_t kWindowOffset = 0x40000;
  static constexpr uint32_t kSensors = ZorvikDeviceMonitorConstants::kNumSensors;

  // Every transaction on the constructing status: the first failure
  // silences the rest.
  ZorvikDeviceMonitor(uint64_t bar0Mapping, nVQKORAS100::tStatus& status);
  // Sensors 11 down to 0 (each suspending on its own record), then the port.
  ~ZorvikDeviceMonitor();
  ZorvikDeviceMonitor(const ZorvikDeviceMonitor&) = delete;
  ZorvikDeviceMonitor& operator=(const ZorvikDeviceMonitor&) = delete;

  // Succeeds when the directory holds an identity record.
  void readIdentity(nVQKORAS100::tStatus& status);
  void pollAllSensors(nVQKORAS100::tStatus& status);
  // Index 0-10 gives that sensor, any other the twelfth.
  ZorvikMonitorSensor& getSensor(uint32_t index);
  void suspendSensors(nVQKORAS100::tStatus& status);
  void resumeSensors(nVQKORAS100::tStatus& status);
  void transferBuffer(const void* buffer, uint32_t size, nVQKORAS100::tStatus& status);

  tamselddk::TamselIsoPort& getPort() {
    return *reinterpret_cast<tamselddk::TamselIsoPort*>(port_);
  }

 private:
  ZorvikMonitorSensor& sensorAt(uint32_t i) {
    return reinterpret_cast<ZorvikMonitorSensor*>(sensors_)[i];
  }

  // Built in place in the constructor's order, torn down in reverse.
  alignas(tamselddk::TamselIsoPort) unsigned char port_[sizeof(tamselddk::TamselIsoPort)];
  alignas(ZorvikMonitorSensor) unsigned char sensors_[kSensors * sizeof(ZorvikMonitorSensor)];
};

}  // namespace vqzorvikkbd
