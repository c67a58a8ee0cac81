// Kernel abstraction layer: memory-mapped I/O.
#pragma once
#include <stdint.h>

extern "C" {
// Maps a physical range (a BAR window) into kernel space; null on failure.
// cached != 0 asks for a cached mapping.
void* nVQKIX230_mapPhysicalToKernel(uint64_t physicalAddress, uint64_t size, int32_t cached);
// Takes the cached flag the mapping was made with.
void nVQKIX230_unmapPhysicalFromKernel(void* kernelAddress, int32_t cached);

// Single accesses of a mapped register.
uint8_t nVQKIX100_memoryRead8(const volatile void* address);
uint16_t nVQKIX100_memoryRead16(const volatile void* address);
uint32_t nVQKIX100_memoryRead32(const volatile void* address);
void nVQKIX100_memoryWrite8(volatile void* address, uint8_t value);
void nVQKIX100_memoryWrite16(volatile void* address, uint16_t value);
void nVQKIX100_memoryWrite32(volatile void* address, uint32_t value);
}
