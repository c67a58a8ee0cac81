// Kernel abstraction layer: the PCI function as the kernel layer offers it,
// configuration space, bus enumeration, DMA mask, MSI and interrupts.
#pragma once
#include <stdint.h>

extern "C" {

// One BAR of the kernel record. flags bit 0: I/O ports; bit 1: memory.
typedef struct nVQKIX200_tPCIBar {
  uint64_t start;
  uint64_t size;
  uint32_t flags;
  uint32_t reserved;
} nVQKIX200_tPCIBar;

enum : uint32_t {
  kVQKIXBarIOPorts = 1u << 0,
  kVQKIXBarMemory = 1u << 1,
  // interruptFlags bit 0: the function has a line interrupt.
  kVQKIXLineInterrupt = 1u << 0,
};

// Handed to the driver's add-device callback; owned by the kernel layer.
typedef struct nVQKIX200_tPCIRecord {
  void* pciHandle;            // configuration space, DMA mask, domain
  uint16_t bus;
  uint16_t device;
  uint16_t function;
  uint16_t vendorId;
  uint16_t deviceId;
  uint16_t subsystemVendorId;
  uint16_t subsystemId;
  uint8_t revision;
  uint8_t reserved0;
  int32_t numaNode;           // -1: none
  uint32_t interruptNumber;   // changes after a successful MSI request
  uint32_t interruptFlags;
  nVQKIX200_tPCIBar bars[6];
} nVQKIX200_tPCIRecord;

// Configuration space; 0 on success.
int32_t nVQKIX100_pciConfigRead8(void* pciHandle, uint32_t offset, uint8_t* value);
int32_t nVQKIX100_pciConfigRead16(void* pciHandle, uint32_t offset, uint16_t* value);
int32_t nVQKIX100_pciConfigWrite16(void* pciHandle, uint32_t offset, uint16_t value);
// Negative when the function has no domain.
int32_t nVQKIX240_getPCIDomain(void* pciHandle);

// Per bridge: the bridge's own location and the buses behind it.
typedef struct nVQKIX100_tPCIBridgeInfo {
  uint16_t bus;
  uint8_t device;        // offset 2
  uint8_t reserved0;
  uint8_t function;      // offset 4
  uint8_t reserved1[11];
  uint16_t secondaryBus;     // offset 16
  uint16_t subordinateBus;   // offset 18
  uint16_t domain;           // offset 20
  uint16_t reserved2;
} nVQKIX100_tPCIBridgeInfo;
static_assert(sizeof(nVQKIX100_tPCIBridgeInfo) == 24, "bridge record layout");

typedef void (*nVQKIX100_tPCIBusCallback)(const nVQKIX100_tPCIBridgeInfo* bridge,
                                          void* context);
// Calls back once per bridge; the third argument is always 0.
int32_t nVQKIX100_enumeratePCIBuses(nVQKIX100_tPCIBusCallback callback, void* context,
                                    uint32_t flags);

int32_t nVQKIX220_pciSetDMAMask(void* pciHandle, uint64_t mask);
// 0 when the vectors were granted; the record's interrupt number then
// names the first vector.
int32_t nVQKIX230_pciRequestMSI(nVQKIX200_tPCIRecord* record, uint32_t vectorCount);
int32_t nVQKIX240_pciGetNUMANode(void* pciHandle);

// Interrupt service record: {entry(context) returning non-zero when the
// interrupt was the device's, context}.
typedef uint32_t (*nVQKIX1400_tInterruptEntry)(void* context);
typedef struct nVQKIX1400_tInterruptService {
  nVQKIX1400_tInterruptEntry entry;
  void* context;
} nVQKIX1400_tInterruptService;

int32_t nVQKIX1400_reserveInterrupt(uint32_t interruptNumber,
                                    nVQKIX1400_tInterruptService* service, const char* name,
                                    uint32_t flags);
void nVQKIX100_relinquishInterrupt(uint32_t interruptNumber,
                                   nVQKIX1400_tInterruptService* service);
}
