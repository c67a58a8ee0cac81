// Driver entry and registration with the kernel layer and the bus services.
#pragma once
#include <stdint.h>

#include "vqkora/dvx/nDVX.h"
#include "vqkora/kix/nVQKIX_driver.h"
#include "vqkora/kix/nVQKIX_pci.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

inline constexpr uint32_t kSupportedBoardCount = 6;
// "pci:0x7E57 0x5B5B 0x7E57 0x3A05 none none" ... in subsystem ID order.
extern const char* const kDeviceIdStrings[kSupportedBoardCount + 1];

// The identification text tables, found by the outside layers by their
// marker lines; the driver itself never reads them.
extern char gBusServicesDeviceIdTable[];
extern char gKernelPciIdTable[];

// The kernel-layer record the entry point filled; null when not loaded.
extern nVQKIX200_tDriverRecord* gDriverRecord;

extern nDVX_tDriverRecord gBusDriverRecord;
extern nDVX_tFDOOperationTable gFdoOperations;
extern nDVX_tPDOOperationTable gPdoOperations;

void driverEntryHook(nVQKORAS100::tStatus& status);
void driverExitHook();
void unloadDriver(nVQKIX200_tDriverRecord* record);

// The request decoder's copy of the kernel-to-platform translation, stored
// with the request interface's source file as origin.
bool translateKixStatus(int32_t kixResult, nVQKORAS100::tStatus& status, uint64_t line);

namespace nVQKORA000 {
struct tPCIInfoBlock;
}

// The platform's PCI information block from the kernel layer's record
// (zeroed first; line interrupt when the record has one, MSI not asked).
void fillPCIInfoBlock(const nVQKIX200_tPCIRecord& kernelRecord, void* contextWord,
                      nVQKORA000::tPCIInfoBlock& block);

// Device binding and bus-services callbacks.
int32_t addPCIDevice(void* kernelPciRecord, void* unused, void** deviceSlot);
void* addFDOCallback(void* pdo, void* context);
void fdoEnumerateChildrenCallback(void* fdoRecord);
void pdoRemovedCallback(void* pdo);

}  // namespace vqzorvikkbd
