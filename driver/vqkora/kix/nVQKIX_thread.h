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

// Deferred procedure calls. The record lives in the caller's memory and must
// outlive its last run; scheduling is allowed in any context. A scheduled
// DPC runs once in DPC context, one DPC at a time.
typedef void (*nVQKIX100_tDPCEntry)(void* context);
typedef struct nVQKIX100_tDPC {
  nVQKIX100_tDPCEntry entry;
  void* context;
  uint64_t opaque[4];
} nVQKIX100_tDPC;

void nVQKIX100_initializeDPC(nVQKIX100_tDPC* dpc, nVQKIX100_tDPCEntry entry, void* context);
// 1 when queued; 0 when it was queued already (it then runs once).
uint32_t nVQKIX100_scheduleDPC(nVQKIX100_tDPC* dpc);
// 1 when it was taken off the queue before it ran; a running DPC is not
// waited for.
uint32_t nVQKIX100_cancelDPC(nVQKIX100_tDPC* dpc);
// Thread level only: returns once no DPC is queued or running.
void nVQKIX100_flushQueuedDPCs(void);

// Non-zero values identifying the calling thread.
uint64_t nVQKIX100_getThreadHandle(void);
uint64_t nVQKIX100_getThreadID(void);
}
