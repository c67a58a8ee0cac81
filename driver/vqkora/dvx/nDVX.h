// Bus and device services: driver registration.
// (Device objects, target states and worker threads are declared alongside.)
#pragma once
#include <stdint.h>

extern "C" {
typedef void* (*nDVX_tAddFDOCallback)(void* pdo, void* context);

// Registered with nDVX_registerDriver; static in the driver.
typedef struct nDVX_tDriverRecord {
  const char* name;
  nDVX_tAddFDOCallback addFDO;
  const char* const* deviceIds;   // null-terminated
  uint64_t reserved[4];
} nDVX_tDriverRecord;

int32_t nDVX_registerDriver(nDVX_tDriverRecord* record);
void nDVX_unregisterDriver(nDVX_tDriverRecord* record);
void nDVX_prepareToUnloadAndDestroyDevices(nDVX_tDriverRecord* record);
}

// Operation tables handed to the services: a leading word with the table's
// size in bytes, then the operations.
extern "C" {
typedef struct nDVX_tFDOOperationTable {
  uint64_t size;                              // 48
  void (*empty)(void* fdoRecord);
  void (*removeFDO)(void* fdoRecord);
  void (*enumerateChildren)(void* fdoRecord);
  void* reserved[2];
} nDVX_tFDOOperationTable;

typedef struct nDVX_tPDOOperationTable {
  uint64_t size;                              // 64
  void (*removed)(void* pdo);
  void (*stop)(void* pdo);                    // child PDOs only
  void* reserved[5];
} nDVX_tPDOOperationTable;
}
static_assert(sizeof(nDVX_tFDOOperationTable) == 48);
static_assert(sizeof(nDVX_tPDOOperationTable) == 64);
