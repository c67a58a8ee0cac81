/*
 * Ties a child object to its physical device object by storing the child's address in word 1 of
 * the private record, where fromPDO finds it.
 */
#include "vqkora/driver/tChildDevice.h"

#include "vqkora/dvx/nDVX.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

tChildDevice::tChildDevice(void* pdo) : pdo_(pdo), osAttributes_(nullptr) {
  privateRecord(pdo)[1] = reinterpret_cast<uint64_t>(this);
}

tChildDevice::~tChildDevice() {}

uint64_t* tChildDevice::privateRecord(void* pdo) {
  return static_cast<uint64_t*>(static_cast<nDVX_tDeviceObject*>(pdo)->privateRecord);
}

void tChildDevice::initializeOSAttributes(void*, void*, nVQKORAS100::tStatus&) {}

// The result stays null unless a derived class sets osAttributes_.
void* tChildDevice::getOSAttributes(void* argument, nVQKORAS100::tStatus& status) {
  initializeOSAttributes(osAttributes_, argument, status);
  return osAttributes_;
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
