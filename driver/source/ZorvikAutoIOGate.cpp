#include "source/ZorvikAutoIOGate.h"

#include "source/ZorvikDevice.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

namespace {
constexpr int64_t kCalibrationHeldElsewhere = nVQKORA000::driverCode(0xbffa40b6u);
}

ZorvikAutoIOGate::ZorvikAutoIOGate(ZorvikDevice* device, nVQKORA000::tSession* session,
                                   bool exclusive, nVQKORAS100::tStatus& status)
    : requestMutex_(&device->requestMutex_),
      admittedDevice_(nullptr),
      session_(session),
      countedInIoGate_(0),
      ioGate_(&device->ioGate_),
      exclusiveHeld_(0),
      sessionMutex_(&device->sessionMutex_) {
  gateStatus_.merge(status);
  // A request that finds device I/O paused waits without the request mutex
  // (a suspend takes it before pausing, so it must not block behind us) and
  // retakes it to be admitted. A nested gate keeps its outer hold.
  for (;;) {
    const bool nested = requestMutex_->isOwnedByCaller();
    requestMutex_->acquire();
    if (nested || gateStatus_.isFatal() ||
        device->getIOState() != nVQKORA000::tDeviceCore::kIOStatePaused) {
      break;
    }
    requestMutex_->release();
    device->waitWhileIOPaused(gateStatus_);
  }
  if (device->beginIO(session, gateStatus_, nVQKORA000::kWaitForever)) admittedDevice_ = device;
  // Counted, then the open flag read again: a concurrent close either sees
  // this request or this request sees the close.
  countedInIoGate_ = ioGate_->enter(gateStatus_) ? 1 : 0;
  device->mergeStickyInto(status);
  status.merge(gateStatus_);
  if (status.isFatal() || session == nullptr) return;
  static_cast<ZorvikSession*>(session)->validity.check(status);
  if (status.isFatal() || !exclusive) return;
  sessionMutex_->acquire();
  exclusiveHeld_ = 1;
  const CalibrationReservationNode& calibration = device->calibrationNode_;
  if (calibration.isReserved() && !static_cast<ZorvikSession*>(session)->holdsCalibration()) {
    VQ_SET_CODE(status, kCalibrationHeldElsewhere);
  }
}

ZorvikAutoIOGate::~ZorvikAutoIOGate() {
  if (exclusiveHeld_) sessionMutex_->release();
  if (countedInIoGate_) ioGate_->leave();
  if (admittedDevice_ != nullptr) admittedDevice_->endIO(session_);
  requestMutex_->release();
}

}  // namespace vqzorvikkbd
