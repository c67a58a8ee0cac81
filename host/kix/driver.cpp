// Driver registration with the kernel layer, and the loader.
#include <cstring>

#include "host/driverRegistry.h"
#include "host/faults.h"

namespace {
// Plays the kernel's part in loading a driver: it owns the single driver record, clears it, passes
// it to the entry point and later calls the unload hook found there. Registration accepts only
// this record.
nVQKIX200_tDriverRecord gKernelRecord;
bool gRegistered = false;
}  // namespace

namespace host {

nVQKIX200_tDriverRecord& kernelDriverRecord() { return gKernelRecord; }
bool kernelDriverRegistered() { return gRegistered; }

int32_t loadDriver() { return loadDriver(nVQKORA200_driverEntry); }

int32_t loadDriver(int32_t (*entry)(nVQKIX200_tDriverRecord* record)) {
  // Cleared before each load so that no unload hook of an earlier driver remains.
  std::memset(&gKernelRecord, 0, sizeof gKernelRecord);
  return entry(&gKernelRecord);
}

void unloadDriver() {
  if (gKernelRecord.unload != nullptr) gKernelRecord.unload(&gKernelRecord);
}

}  // namespace host

extern "C" {

int32_t nVQKIX200_registerDriver(nVQKIX200_tDriverRecord* record) {
  if (host::shouldFail(host::fault::kRegisterDriver)) return -51352;
  if (record != &gKernelRecord) return -51009;
  gRegistered = true;
  return 0;
}

void nVQKIX200_unregisterDriver(nVQKIX200_tDriverRecord* record) {
  if (record == &gKernelRecord) gRegistered = false;
}

}  // extern "C"
