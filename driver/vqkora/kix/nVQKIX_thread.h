// Kernel abstraction layer: threads and the calling thread's identity.
#pragma once
#include <stdint.h>

extern "C" {
typedef void (*nVQKIX250_tThreadEntry)(void* argument);

// Entry and argument first; the rest belongs to the kernel layer.
typedef struct nVQKIX250_tThreadRecord {
  nVQKIX250_tThreadEntry entry;
  void* argument;
  uint64_t threadId;      // filled by createNamedThread
  uint64_t opaque[5];
} nVQKIX250_tThreadRecord;

// 0 on success, negative on failure.
int32_t nVQKIX250_createNamedThread(nVQKIX250_tThreadRecord* record, const char* name,
                                    int32_t priority);
int32_t nVQKIX200_joinThread(nVQKIX250_tThreadRecord* record);
void nVQKIX200_yield(void);

// Non-zero values identifying the calling thread.
uint64_t nVQKIX100_getThreadHandle(void);
uint64_t nVQKIX100_getThreadID(void);
}
