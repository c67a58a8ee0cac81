// The allocation hook the trigger-routing resources grow their tables and
// output buffers through.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {

// A fresh block of newSize bytes, the old one freed once that succeeded;
// nothing copied. Size 0 frees the block and returns null. A failed
// allocation returns null and leaves the old block valid. Reports nothing.
void* replaceAllocation(void* block, uint64_t newSize, void* context);

typedef void* (*ReplaceAllocationHook)(void* block, uint64_t newSize, void* context);
extern const ReplaceAllocationHook defaultReplaceAllocationHook;

}  // namespace vqzorvikkbd
