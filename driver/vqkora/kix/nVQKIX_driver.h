// Kernel abstraction layer: the driver record and its registration.
#pragma once
#include <stdint.h>

extern "C" {
// Defines the C boundary between kernel layer and driver: the entry point fills a record of
// callbacks, through which the layer then reaches sessions, devices and memory maps. Driver
// objects cross it as untyped pointers, so each callback must cast to the type it expects.
struct nVQKIX200_tDriverRecord;

typedef int32_t (*nVQKIX200_tOpenCallback)(void** fileContext);
typedef void (*nVQKIX200_tCloseCallback)(void* session);
// One signature serves both the read and the write slot. The 64-bit byte count travels through
// countOut because the 32-bit return value could not hold it.
typedef int32_t (*nVQKIX200_tReadWriteCallback)(void* session, uint64_t userAddress,
                                                uint64_t length, void* unused,
                                                uint64_t* countOut);
typedef int32_t (*nVQKIX200_tIoControlCallback)(void* session, uint32_t code,
                                                uint64_t argument);
typedef void (*nVQKIX200_tUnloadCallback)(nVQKIX200_tDriverRecord* record);
typedef int32_t (*nVQKIX200_tAddDeviceCallback)(void* kernelPciRecord, void* unused,
                                                void** deviceSlot);
// With no return value, removal cannot be refused or report a failure, unlike addDevice.
typedef void (*nVQKIX200_tRemoveCallback)(void* device);
typedef int32_t (*nVQKIX200_tMapMemoryCallback)(void* session, uint64_t requestArgument,
                                                void* kernelMap, uint32_t* mappedOut,
                                                void** contextOut);
typedef void (*nVQKIX200_tUnmapMemoryCallback)(void* map);
typedef void (*nVQKIX200_tReleaseCallback)(void* device);

// Owned by the kernel layer; filled by the driver's entry point.
typedef struct nVQKIX200_tDriverRecord {
  // Only the pointer is stored, so the text must stay valid as long as the record is used.
  const char* name;
  nVQKIX200_tOpenCallback open;
  nVQKIX200_tCloseCallback close;
  nVQKIX200_tReadWriteCallback read;
  nVQKIX200_tReadWriteCallback write;
  nVQKIX200_tIoControlCallback ioControl;
  nVQKIX200_tUnloadCallback unload;
  nVQKIX200_tAddDeviceCallback addDevice;
  nVQKIX200_tRemoveCallback remove;
  nVQKIX200_tMapMemoryCallback mapMemory;
  nVQKIX200_tUnmapMemoryCallback unmapMemory;
  nVQKIX200_tReleaseCallback release;
} nVQKIX200_tDriverRecord;

int32_t nVQKIX200_registerDriver(nVQKIX200_tDriverRecord* record);
void nVQKIX200_unregisterDriver(nVQKIX200_tDriverRecord* record);
}

// The driver's one exported symbol, called by the kernel layer at load.
extern "C" int32_t nVQKORA200_driverEntry(nVQKIX200_tDriverRecord* record);
