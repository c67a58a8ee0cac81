// Until the device framework lands, no device exists: the per-device
// callbacks answer "not supported".
#include "vqkora/driver/tDevice.h"

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

int32_t tDevice::openCallback(void**) { return toKixStatus(kStatusNotSupported); }
void tDevice::closeCallback(void*) {}
int32_t tDevice::readCallback(void*, uint64_t, uint64_t, void*, uint64_t* countOut) {
  if (countOut != nullptr) *countOut = 0;
  return toKixStatus(kStatusNotSupported);
}
int32_t tDevice::writeCallback(void*, uint64_t, uint64_t, void*, uint64_t* countOut) {
  if (countOut != nullptr) *countOut = 0;
  return toKixStatus(kStatusNotSupported);
}
int32_t tDevice::ioControlCallback(void*, uint32_t, uint64_t) {
  return toKixStatus(kStatusNotSupported);
}
void tDevice::removeCallback(void*) {}
int32_t tDevice::mapMemoryCallback(void*, uint64_t, void*, uint32_t*, void**) {
  return toKixStatus(kStatusNotSupported);
}
void tDevice::unmapMemoryCallback(void*) {}
void tDevice::releaseCallback(void*) {}
void tDevice::removeFDOWaitForChildren(void*) {}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
