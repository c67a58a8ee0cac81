// Bus and device services: driver registration, device objects, their
// target states, the topology and device locks, child enumeration and
// worker threads.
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
// Removes and destroys every device of the driver.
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

// Kept inside the device; attached to its PDO by nDVX_insertFDO.
typedef struct nDVX_tFDORecord {
  const nDVX_tFDOOperationTable* operations;
  nDVX_tDriverRecord* driver;
  void* pdo;   // the PDO handed to the add-FDO callback
} nDVX_tFDORecord;

// What a driver may read of a physical device object; the rest belongs to
// the services.
typedef struct nDVX_tDeviceObject {
  const void* operations;
  void* privateRecord;           // size given at creation and destruction
  const char* const* idList;     // null-terminated; set by the creator
} nDVX_tDeviceObject;

// Target and current states.
enum : uint32_t {
  kDVXStateNew = 0,
  kDVXStateStarted = 1,
  kDVXStateStopped = 3,
  kDVXStateRemoved = 4,
};

// The status arguments point at the caller's status record {u64 size,
// i64 code, ...}; the services store a code only when it holds no error.
void* nDVX_addWorkerThread(void* status);
void nDVX_removeWorkerThread(void* workerThread);

// Excludes topology changes; the name is diagnostic.
void nDVX_lockTopology(const char* name);
void nDVX_unlockTopology(const char* name);
void* nDVX_getRootDevice_nolock(void);
// Parent is a PDO or an FDO record; previous 0 starts the walk. 0: no more.
void* nDVX_getNextChild_nolock(void* parent, void* previous);

void* nDVX_createPDO(const void* operationTable, nDVX_tDriverRecord* driver, void* parent,
                     uint64_t privateSize);
void nDVX_destroyPDO(void* pdo, uint64_t privateSize);
int32_t nDVX_insertFDO(void* fdoRecord, void* context);
int32_t nDVX_linkPDOToParent_nolock(void* pdo, void* unused);

void nDVX_lockDevice(void* pdo, const char* name);
void nDVX_unlockDevice(void* pdo, const char* name);
// Under the device lock; the services move the device on their own thread.
void nDVX_setPDOTargetState_nolock(void* pdo, uint32_t state);
uint32_t nDVX_getDeviceCurrentState(void* pdo);

// The services call the FDO's child enumeration.
void nDVX_requestDeviceEnumeration(void* pdo, void* status);
}
static_assert(sizeof(nDVX_tFDOOperationTable) == 48);
static_assert(sizeof(nDVX_tPDOOperationTable) == 64);
