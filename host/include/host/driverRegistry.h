// The kernel layer's and the bus services' view of the loaded driver.
#pragma once
#include <cstdint>

#include "vqkora/dvx/nDVX.h"
#include "vqkora/kix/nVQKIX_driver.h"

namespace host {

// The kernel layer's record for the driver; the entry point fills it.
nVQKIX200_tDriverRecord& kernelDriverRecord();
bool kernelDriverRegistered();
// The bus-services record the driver registered (null when none).
nDVX_tDriverRecord* busDriverRecord();

// Loads the driver: calls its entry point with a fresh kernel record.
int32_t loadDriver();
// The same with another entry point (a test driver's).
int32_t loadDriver(int32_t (*entry)(nVQKIX200_tDriverRecord* record));
// Unloads through the record's unload callback.
void unloadDriver();

}  // namespace host
