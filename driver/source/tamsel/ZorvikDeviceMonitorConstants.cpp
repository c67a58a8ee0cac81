/*
 * Turns a request's selector into a sensor number by a range check and, for temperature and power,
 * a table. A refused argument returns 0, which is also a valid sensor number, so only the status
 * tells them apart.
 */
#include "source/tamsel/ZorvikDeviceMonitorConstants.h"

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

namespace {

// The position is the selector: 0 gives sensor 1 and 4 gives sensor 0.
constexpr uint32_t kTemperatureSensors[] = {1, 2, 3, 4, 0};
constexpr uint32_t kPowerSensors[] = {10, 8, 6};

// N is deduced from the table, so the accepted range follows its length.
template <uint32_t N>
uint32_t lookUp(const uint32_t (&table)[N], uint64_t selector, nVQKORAS100::tStatus& status) {
  if (selector >= N) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return 0;
  }
  return table[selector];
}

}  // namespace

uint32_t ZorvikDeviceMonitorConstants::getSensorIndex(uint32_t index,
                                                      nVQKORAS100::tStatus& status) {
  if (index >= kNumSensors) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return 0;
  }
  return index;
}

uint32_t ZorvikDeviceMonitorConstants::getTemperatureSensorIndex(uint32_t temperature,
                                                                 nVQKORAS100::tStatus& status) {
  return lookUp(kTemperatureSensors, temperature, status);
}

// Selector 1 gives sensor 8; -1 turns into 4294967295 and fails the check against 3.
uint32_t ZorvikDeviceMonitorConstants::getPowerSensorIndex(int32_t power,
                                                           nVQKORAS100::tStatus& status) {
  // A negative selector becomes a huge unsigned one and fails like any other.
  return lookUp(kPowerSensors, static_cast<uint64_t>(static_cast<uint32_t>(power)), status);
}

}  // namespace vqzorvikkbd
