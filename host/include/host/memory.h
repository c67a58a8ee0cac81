// The kernel allocator's books, for tests that check that the driver frees
// everything it allocates.
#pragma once
#include <cstdint>

namespace host {

struct AllocationStats {
  uint64_t liveBlocks;
  uint64_t liveBytes;
  uint64_t totalAllocations;
  uint64_t foreignFrees;   // frees of addresses the kernel allocator never gave
};

AllocationStats allocationStats();
uint64_t liveKernelBlocks();

}  // namespace host
