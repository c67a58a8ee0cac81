// Bus services: driver registration.
#include "host/driverRegistry.h"

namespace {
nDVX_tDriverRecord* gBusRecord = nullptr;
}

namespace host {
nDVX_tDriverRecord* busDriverRecord() { return gBusRecord; }
}  // namespace host

extern "C" {

int32_t nDVX_registerDriver(nDVX_tDriverRecord* record) {
  // There is one slot, so the latest registration replaces the one before.
  gBusRecord = record;
  return 0;
}

void nDVX_unregisterDriver(nDVX_tDriverRecord* record) {
  // Unregistering a record that was already replaced leaves the newer one.
  if (gBusRecord == record) gBusRecord = nullptr;
}

void nDVX_prepareToUnloadAndDestroyDevices(nDVX_tDriverRecord*) {}

}  // extern "C"
