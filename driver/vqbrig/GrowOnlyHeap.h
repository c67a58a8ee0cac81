// The arena of one route calculation or reservation: blocks from the kernel
// allocator, handed out front to back, never reused, all freed at the end.
#pragma once
#include <stdint.h>

#include "vqbrig/ResizeFn.h"

namespace vqbrig {

class GrowOnlyHeap {
 public:
  GrowOnlyHeap(uint64_t blockSize, uint32_t alignment);
  ~GrowOnlyHeap();
  GrowOnlyHeap(const GrowOnlyHeap&) = delete;
  GrowOnlyHeap& operator=(const GrowOnlyHeap&) = delete;

  // The common case, space left in the current block, inline: a search
  // makes one request per route.
  void* allocate(uint64_t size) {
    if (size == 0 || cursor_ == nullptr || size > remaining_) return allocateInNewBlock(size);
    void* result;
    handOut(size, result);
    return result;
  }

 private:
  struct BlockHeader {
    BlockHeader* next;
    BlockHeader* prev;
    uint64_t bytes;
    GrowOnlyHeap* heap;
  };
  static_assert(sizeof(BlockHeader) == 32, "block header is 32 bytes");

  void handOut(uint64_t size, void*& result) {
    result = cursor_;
    cursor_ += size;
    remaining_ -= size;
    uint64_t pad = paddingFor(reinterpret_cast<uintptr_t>(cursor_), alignment_);
    if (pad > remaining_) pad = remaining_;
    cursor_ += pad;
    remaining_ -= pad;
  }
  static uint64_t paddingFor(uintptr_t address, uint32_t alignment) {
    // Every hand-out pays this: a mask instead of a division where it can.
    if ((alignment & (alignment - 1)) == 0) return (0 - address) & (alignment - 1);
    const uint64_t over = address % alignment;
    return over == 0 ? 0 : alignment - over;
  }
  void* allocateInNewBlock(uint64_t size);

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

// A resize through `fn`, with the arena's own function taken inline.
inline void* resizeIn(ResizeFn fn, void* block, uint64_t size, void* context) {
  if (fn == growOnlyHeapResizeFn && size != 0 && context != nullptr) {
    return static_cast<GrowOnlyHeap*>(context)->allocate(size);
  }
  return fn(block, size, context);
}

}  // namespace vqbrig
