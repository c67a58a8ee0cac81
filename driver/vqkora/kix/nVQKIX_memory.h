// Kernel abstraction layer: memory allocation and byte operations.
#pragma once
#include <stdint.h>

extern "C" {
// Raw kernel allocation; no header, null on failure.
void* nVQKIX100_malloc(uint64_t size);
void nVQKIX100_free(void* address);
void* nVQKIX180_memCpy(void* destination, const void* source, uint64_t length);
void* nVQKIX180_memMove(void* destination, const void* source, uint64_t length);
void* nVQKIX240_memSet(void* destination, uint8_t value, uint64_t length);
int32_t nVQKIX250_memCmp(const void* a, const void* b, uint64_t length);
uint64_t nVQKIX100_getPageSize(void);
}
