/*
 * Backs the global new and delete operators with the kernel allocator. The allocating forms end in
 * allocateRaw, which puts a header in front of the block, and the deleting forms end in freeRaw,
 * which steps back over it. The two must therefore be used as a pair. The status forms go through
 * allocateWithStatus, which turns a null result into an error code.
 */
#include "vqkora/cppNewDelete/newDelete.h"

#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {
namespace {

struct tAllocationHeader {
  uint64_t totalSize;
  uint64_t flag;
};
static_assert(sizeof(tAllocationHeader) == kAllocationHeaderSize);

// Null when size + header overflows or the kernel allocator fails.
void* allocateRaw(uint64_t size, uint64_t flag) {
  // Tested before the addition, which would otherwise wrap to a tiny block. A size of 100 gives a
  // total of 116.
  if (size > UINT64_MAX - kAllocationHeaderSize) return nullptr;
  const uint64_t total = size + kAllocationHeaderSize;
  auto* header = static_cast<tAllocationHeader*>(nVQKIX100_malloc(total));
  if (header == nullptr) return nullptr;
  header->totalSize = total;
  header->flag = flag;
  return header + 1;
}

void freeRaw(void* address) {
  if (address == nullptr) return;
  // The kernel allocator knows the block by its header's address, 16 bytes below the one handed
  // out.
  nVQKIX100_free(static_cast<tAllocationHeader*>(address) - 1);
}

}  // namespace

void* allocateWithStatus(uint64_t size, nVQKORAS100::tStatus& status, bool flag,
                         const char* file, uint64_t line) {
  if (status.isFatal()) return nullptr;
  void* address = nullptr;
  // An oversized request leaves address null and so shares the out-of-memory report below.
  if (size <= UINT64_MAX - kAllocationHeaderSize) address = allocateRaw(size, flag ? 1 : 0);
  if (address == nullptr) status.setCode(kStatusOutOfMemory, VQ_COMPONENT, file, line);
  return address;
}

void* allocateWithoutStatus(uint64_t size) { return ::operator new[](size); }
void freeAllocation(void* address) { ::operator delete[](address); }

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd

using vqzorvikkbd::nVQKORA000::allocateRaw;
using vqzorvikkbd::nVQKORA000::allocateWithStatus;
using vqzorvikkbd::nVQKORA000::freeRaw;

// The no-status forms report to nobody; an allocation failure gives null.
void* operator new(size_t size) { return allocateRaw(size, 1); }
void* operator new[](size_t size) { return allocateRaw(size, 1); }

// Being noexcept, this form may return null, and the new-expression then skips the constructor.
void* operator new(size_t size, nVQKORAS100::tStatus& status, bool flag) noexcept {
  return allocateWithStatus(size, status, flag, __FILE__, __LINE__);
}
void* operator new[](size_t size, nVQKORAS100::tStatus& status, bool flag) noexcept {
  return allocateWithStatus(size, status, flag, __FILE__, __LINE__);
}

void operator delete(void* address) noexcept { freeRaw(address); }
void operator delete[](void* address) noexcept { freeRaw(address); }
// The size is not needed, since freeRaw finds the block from its address alone.
void operator delete(void* address, size_t) noexcept { freeRaw(address); }
void operator delete[](void* address, size_t) noexcept { freeRaw(address); }
void operator delete(void* address, nVQKORAS100::tStatus&, bool) noexcept { freeRaw(address); }
void operator delete[](void* address, nVQKORAS100::tStatus&, bool) noexcept { freeRaw(address); }
