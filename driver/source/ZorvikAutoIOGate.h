// The scoped guard of every gated request: serialises it with the device's
// other requests, admits it through the device core's I/O accounting,
// passes the board kit's I/O gate, folds in the device's sticky status,
// refuses sessions from before a reset, and in exclusive mode enforces the
// calibration reservation. Leaving undoes each step that succeeded.
#pragma once
#include <stdint.h>

#include "source/ZorvikReservations.h"
#include "vqkora/status/tStatus.h"
#include "vqkora/synchronization/tMutex.h"
#include "vqteshshared/tIOGate.h"

namespace vqzorvikkbd {

class ZorvikDevice;

class ZorvikAutoIOGate {
 public:
  ZorvikAutoIOGate(ZorvikDevice* device, nVQKORA000::tSession* session, bool exclusive,
                   nVQKORAS100::tStatus& status);
  ~ZorvikAutoIOGate();
  ZorvikAutoIOGate(const ZorvikAutoIOGate&) = delete;
  ZorvikAutoIOGate& operator=(const ZorvikAutoIOGate&) = delete;

 private:
  nVQKORAS100::tStatus gateStatus_;
  nVQKORA000::tRecursiveMutex* requestMutex_;
  nVQKORA000::tDeviceCore* admittedDevice_;
  nVQKORA000::tSession* session_;
  uint8_t countedInIoGate_;
  nVQTESHDDK_4_0::tIOGate* ioGate_;
  uint8_t exclusiveHeld_;
  nVQKORA000::tRecursiveMutex* sessionMutex_;
};

}  // namespace vqzorvikkbd
