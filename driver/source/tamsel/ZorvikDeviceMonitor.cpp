/*
 * Builds the kit's port and the sensors in raw storage inside the object and forwards requests to
 * them. Direct kit calls go through callTamsel, which lends the lambda a separate status and
 * translates its code back. The sensors are given the port's messenger, so the port is built first
 * and destroyed last.
 */
#include "source/tamsel/ZorvikDeviceMonitor.h"

#include <new>

#include "source/tamsel/ZorvikTamselErrorTranslation.h"

namespace vqzorvikkbd {

ZorvikDeviceMonitor::ZorvikDeviceMonitor(uint64_t bar0Mapping, nVQKORAS100::tStatus& status) {
  callTamsel(status, [&](nVQKORAS100::tStatus& kit) {
    // callTamsel runs its lambda even under an error, so the port is constructed whatever the
    // status holds and the destructor can end it.
    new (port_) tamselddk::TamselIsoPort(bar0Mapping, kWindowOffset, kit);
  });
  for (uint32_t i = 0; i < kSensors; ++i) {
    new (&sensorAt(i))
        ZorvikMonitorSensor(&getPort().getMessenger(), static_cast<uint8_t>(i), status);
  }
}

ZorvikDeviceMonitor::~ZorvikDeviceMonitor() {
  // The test reads i before the decrement, so the body sees 11 down to 0.
  for (uint32_t i = kSensors; i-- > 0;) sensorAt(i).~ZorvikMonitorSensor();
  getPort().~TamselIsoPort();
}

void ZorvikDeviceMonitor::readIdentity(nVQKORAS100::tStatus& status) {
  uint32_t word0 = 0, word1 = 0, word2 = 0, word3 = 0;
  callTamsel(status, [&](nVQKORAS100::tStatus& kit) {
    getPort().readIdentityRecord(word0, word1, word2, word3, kit);
  });
}

void ZorvikDeviceMonitor::pollAllSensors(nVQKORAS100::tStatus& status) {
  for (uint32_t i = 0; i < kSensors; ++i) {
    // The reading and flags are dropped; the caller learns only whether the reads failed.
    uint32_t value = 0;
    uint8_t flag0 = 0, flag1 = 0, flag2 = 0;
    callTamsel(status, [&](nVQKORAS100::tStatus& kit) {
      tamselddk::readSensor(getPort().getMessenger(), static_cast<uint8_t>(i), 0, value, flag0,
                            flag1, flag2, kit);
    });
  }
}

ZorvikMonitorSensor& ZorvikDeviceMonitor::getSensor(uint32_t index) {
  return sensorAt(index < kSensors - 1 ? index : kSensors - 1);
}

void ZorvikDeviceMonitor::suspendSensors(nVQKORAS100::tStatus& status) {
  for (uint32_t i = 0; i < kSensors; ++i) sensorAt(i).suspend(status);
}

void ZorvikDeviceMonitor::resumeSensors(nVQKORAS100::tStatus& status) {
  for (uint32_t i = 0; i < kSensors; ++i) sensorAt(i).resume(status);
}

void ZorvikDeviceMonitor::transferBuffer(const void* buffer, uint32_t size,
                                         nVQKORAS100::tStatus& status) {
  callTamsel(status,
             [&](nVQKORAS100::tStatus& kit) { getPort().sendBuffer(buffer, size, kit); });
}

}  // namespace vqzorvikkbd
