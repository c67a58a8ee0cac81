/*
 * Fills the board's identity from the capability record, or leaves the built-in defaults when
 * there is none. It is all or nothing: a record replaces all five values. Its texts must stay
 * valid while this object is used.
 */
#include "source/teshPrimitives/TeshDeviceInfo.h"

namespace vqzorvikkbd {

namespace {
const char kDefaultCompatibleId[] = "0x1234";
const char kDefaultName[] = "PXIe-Y13 (1CH)";
}  // namespace

TeshDeviceInfo::TeshDeviceInfo(const DeviceSpecificCapabilityAccessor* identity)
    : productNumber_(kDefaultProductNumber),
      compatibleId_(kDefaultCompatibleId),
      serialNumber_(kDefaultSerialNumber),
      targetClass_(kDefaultName),
      deviceName_(kDefaultName) {
  if (identity == nullptr) return;
  productNumber_ = identity->getSubsystemId();
  compatibleId_ = identity->getSubsystemIdText();
  serialNumber_ = identity->getSerialNumber();
  targetClass_ = identity->getTargetClassName();
  deviceName_ = identity->getModelName();
}

}  // namespace vqzorvikkbd
