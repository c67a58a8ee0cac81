/*
 * Creates the device's monitor and serves sensor requests on it. Reads and threshold accesses
 * first pass through one shared lookup, which turns a sensor number into a sensor object or sets
 * the code that rejects the request. The monitor pointer may be null throughout, since the device
 * also runs without one.
 */
#include "source/utilities/ZorvikSensorRequests.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

ZorvikDeviceMonitor* createDeviceMonitor(uint64_t bar0Mapping, nVQKORAS100::tStatus& status) {
  // The monitor's own failures stay on a private record: the device works on
  // without one.
  nVQKORAS100::tStatus monitorStatus;
  auto* monitor = new (VQ_NEW_ARGS(status)) ZorvikDeviceMonitor(bar0Mapping, monitorStatus);
  // Callers get either a fully constructed monitor or null, never one whose construction failed.
  if (monitor != nullptr && monitorStatus.isFatal()) {
    delete monitor;
    monitor = nullptr;
  }
  return monitor;
}

namespace {

// The sensor of a request, or null with the request's code.
ZorvikMonitorSensor* requestedSensor(ZorvikDeviceMonitor* monitor, uint32_t sensor,
                                     nVQKORAS100::tStatus& status) {
  // The order decides which code is reported: an earlier error stays, and a missing monitor is
  // reported before a bad sensor number.
  if (status.isFatal()) return nullptr;
  if (monitor == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusNotSupported);
    return nullptr;
  }
  const uint32_t index = ZorvikDeviceMonitorConstants::getSensorIndex(sensor, status);
  if (status.isFatal()) return nullptr;
  return &monitor->getSensor(index);
}

}  // namespace

// Returns 0 for a rejected request, so the status must be checked to tell that from a reading of
// 0.
uint32_t readMonitorSensor(ZorvikDeviceMonitor* monitor, uint32_t sensor,
                           nVQKORAS100::tStatus& status) {
  ZorvikMonitorSensor* s = requestedSensor(monitor, sensor, status);
  return s == nullptr ? 0 : s->readValue(status);
}

// A rejected request leaves `thresholds` untouched.
void readMonitorThresholds(ZorvikDeviceMonitor* monitor, uint32_t sensor, uint64_t thresholds[3],
                           nVQKORAS100::tStatus& status) {
  ZorvikMonitorSensor* s = requestedSensor(monitor, sensor, status);
  if (s != nullptr) s->readThresholds(thresholds, status);
}

void writeMonitorThresholds(ZorvikDeviceMonitor* monitor, uint32_t sensor,
                            const uint64_t thresholds[3], nVQKORAS100::tStatus& status) {
  ZorvikMonitorSensor* s = requestedSensor(monitor, sensor, status);
  if (s != nullptr) s->writeThresholds(thresholds, status);
}

// Unlike the requests above, a missing monitor is no error here and leaves the status unchanged.
void selfTestMonitor(ZorvikDeviceMonitor* monitor, nVQKORAS100::tStatus& status) {
  if (monitor == nullptr) return;
  monitor->readIdentity(status);
  monitor->pollAllSensors(status);
}

}  // namespace vqzorvikkbd
