/*
 * Backs the containers with kernel memory. A failed allocation gives null and an out-of-memory
 * status; with an error already set, the kernel allocator is not called.
 */
#include "vqcofa/kora/Allocator.h"

#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/status/statusCodes.h"

namespace vqcofa {

const uint64_t kEmptyText = 0;

namespace kora {

void* allocateBytes(uint64_t bytes, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  void* address = nVQKIX100_malloc(bytes);
  if (address == nullptr) VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusOutOfMemory);
  return address;
}

void freeBytes(void* address) {
  if (address != nullptr) nVQKIX100_free(address);
}

}  // namespace kora
}  // namespace vqcofa
