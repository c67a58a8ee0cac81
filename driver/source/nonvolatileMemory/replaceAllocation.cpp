/*
 * Swaps an array block for a new one, freeing the old only after the new exists, so the caller
 * must fill the contents again.
 */
#include "source/nonvolatileMemory/replaceAllocation.h"

#include "vqkora/cppNewDelete/newDelete.h"

namespace vqzorvikkbd {

void* replaceAllocation(void* block, uint64_t newSize, void* /*context*/) {
  if (newSize == 0) {
    operator delete[](block);
    return nullptr;
  }
  nVQKORAS100::tStatus scratch;
  void* fresh = operator new[](newSize, scratch, false);
  // Size 0 also returns null, so the caller must tell the two cases apart by the size it passed.
  if (fresh == nullptr) return nullptr;
  operator delete[](block);
  return fresh;
}

const ReplaceAllocationHook defaultReplaceAllocationHook = replaceAllocation;

}  // namespace vqzorvikkbd
