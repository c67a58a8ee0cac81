// Kernel abstraction layer: copies between user space and the kernel for
// I/O control, and mappings of memory into a user process.
#pragma once
#include <stdint.h>

extern "C" {
// 0 on success; a negative kernel result when the user range is not valid.
int32_t nVQKIX100_replicateInboundIOControlBuffer(void* destination, uint64_t userSource,
                                                  uint32_t length);
int32_t nVQKIX100_replicateOutboundIOControlBuffer(uint64_t userDestination,
                                                   const void* source, uint32_t length);

// A user memory map request, owned by the kernel layer.
uint64_t nVQKIX220_tUserMemMap_getSize(void* kernelMap);
// Bit 1: the process asked for write access.
uint32_t nVQKIX220_tUserMemMap_getAccessMode(void* kernelMap);
uint64_t nVQKIX220_tUserMemMap_getVirtualAddress(void* kernelMap);
int32_t nVQKIX220_tUserMemMap_mapPageList(void* kernelMap, uint64_t pageListHandle,
                                          uint64_t firstPage, uint64_t pageCount);
int32_t nVQKIX230_tUserMemMap_mapPhysicalAddress(void* kernelMap, uint64_t physical,
                                                 uint64_t pageCount, uint32_t cached);
}
