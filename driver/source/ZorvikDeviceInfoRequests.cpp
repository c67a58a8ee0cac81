// The self test, the hardware status check and the capability record, each
// under a shared gate.
#include "source/ZorvikAutoIOGate.h"
#include "source/ZorvikDevice.h"
#include "source/utilities/DeviceCapabilitiesRecord.h"
#include "source/utilities/ZorvikSensorRequests.h"

namespace vqzorvikkbd {

bool ZorvikDevice::runDeviceInfoRequest(const tRequestEntry& entry, const tEventDescriptor& ed,
                                        uint8_t* out, tStatus& status) {
  switch (entry.code) {
    case VQY13K_IOCTL_selfTest:
      selfTest(ed, status);
      return true;
    case VQY13K_IOCTL_checkHardwareStatus:
      checkHardwareStatus(ed, status);
      return true;
    case VQY13K_IOCTL_getDeviceCapabilities: {
      DeviceCapabilitiesRecord record{};
      getDeviceCapabilities(ed, record, status);
      static_assert(sizeof record == offsetof(vqy13k_getDeviceCapabilities_out, status));
      memcpy(out, &record, sizeof record);
      return true;
    }
    default:
      return false;
  }
}

void ZorvikDevice::selfTest(const tEventDescriptor& ed, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal()) return;
  // The primitives' test runs on the same status: after a monitor error it
  // does nothing.
  selfTestMonitor(monitor_, status);
  if (primitives_ != nullptr) primitives_->selfTest(status);
}

void ZorvikDevice::checkHardwareStatus(const tEventDescriptor& ed, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal() || primitives_ == nullptr) return;
  primitives_->checkHardwareStatus(status);
}

void ZorvikDevice::getDeviceCapabilities(const tEventDescriptor& ed,
                                         DeviceCapabilitiesRecord& record, tStatus& status) {
  record = DeviceCapabilitiesRecord{};
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal()) return;
  fillStaticCapabilities(caps_, record);
  if (primitives_ == nullptr) return;
  // Without an engine host the engine fields stay 0; the request does not
  // fail for it.
  tStatus hostStatus;
  iEngineHost* host = primitives_->getZorvikHXFpga(hostStatus);
  if (hostStatus.isNotFatal() && host != nullptr) fillEngineCapabilities(*host, record);
}

}  // namespace vqzorvikkbd
