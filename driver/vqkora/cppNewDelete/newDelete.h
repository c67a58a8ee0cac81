// Allocation over the kernel allocator. Every block carries a 16-byte header
// {u64 total size, u64 flag} in front of the address handed out.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <new>   // placement new only

#include "vqkora/status/tStatus.h"

// Reports -52000 on overflow or exhaustion; allocates nothing when the
// status already holds an error.
void* operator new(size_t size, nVQKORAS100::tStatus& status, bool flag) noexcept;
void* operator new[](size_t size, nVQKORAS100::tStatus& status, bool flag) noexcept;
void operator delete(void* address, nVQKORAS100::tStatus& status, bool flag) noexcept;
void operator delete[](void* address, nVQKORAS100::tStatus& status, bool flag) noexcept;

namespace vqzorvikkbd {
namespace nVQKORA000 {

constexpr uint64_t kAllocationHeaderSize = 16;

// The allocating source's path and line go into the status.
void* allocateWithStatus(uint64_t size, nVQKORAS100::tStatus& status, bool flag,
                         const char* file, uint64_t line);

// The no-status allocation (flag 1; null on overflow or exhaustion) and its
// release, callable from templates instantiated outside the driver object.
void* allocateWithoutStatus(uint64_t size);
void freeAllocation(void* address);

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd

// new (VQ_NEW_ARGS(status)) T(...): the driver's usual allocation.
#define VQ_NEW_ARGS(status) (status), false
