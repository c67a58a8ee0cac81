// Kernel abstraction layer: device interfaces, properties and user-space
// add events.
#pragma once
#include <stdint.h>

extern "C" {
// A non-zero handle, or 0 on failure.
uint64_t nVQKIX240_registerDeviceInterface(void* driverHandle, uint64_t contextWord,
                                           const char* name, uint32_t index,
                                           void* interface);
void nVQKIX200_unregisterDeviceInterface(uint64_t interfaceHandle);

// scope: 0 device, 1 PCI, 2 interface properties. A non-zero handle, or 0.
uint64_t nVQKIX200_registerProperty(uint32_t scope, uint64_t owner, const char* name,
                                    const void* value, uint32_t length);
void nVQKIX200_unregisterProperty(uint64_t handle);

int32_t nVQKIX240_notifyUserspaceAddEvent(uint64_t interfaceHandle);
}
