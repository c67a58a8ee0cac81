// The arena of one route calculation or reservation: blocks from the kernel
// allocator, handed out front to back, never reused, all freed at the end.
#pragma once
#include <stdint.h>

namespace vqbrig {

class GrowOnlyHeap {
 public:
  GrowOnlyHeap(uint64_t blockSize, uint32_t alignment);
  ~GrowOnlyHeap();
  GrowOnlyHeap(const GrowOnlyHeap&) = delete;
  GrowOnlyHeap& operator=(const GrowOnlyHeap&) = delete;

  void* allocate(uint64_t size);

 private:
  struct BlockHeader {
    BlockHeader* next;
    BlockHeader* prev;
    uint64_t bytes;
    GrowOnlyHeap* heap;
  };
  static_assert(sizeof(BlockHeader) == 32, "block header is 32 bytes");

  void handOut(uint64_t size, void*& result);

  BlockHeader list_;   // circular list head
  uint8_t* cursor_;
  uint64_t remaining_;
  uint64_t blockSize_;
  uint32_t alignment_;
  uint64_t blocksMade_;
};

// The solver's resize function over a heap given as context: size 0 returns
// null and frees nothing; otherwise fresh space, old contents not copied.
void* growOnlyHeapResizeFn(void* block, uint64_t size, void* heap);

}  // namespace vqbrig
