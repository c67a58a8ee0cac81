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
  // makes one request per route. Without a block nothing remains, and a
  // size of 0 wraps to the largest: one test for all three.
  void* allocate(uint64_t size) {
    if (size - 1 >= remaining_) return allocateInNewBlock(size);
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

  // The cursor is aligned whenever anything remains (a block starts
  // aligned, and each hand-out moves it by whole alignment steps or to the
  // block's end), so the padding behind a hand-out follows from its size.
  void handOut(uint64_t size, void*& result) {
    result = cursor_;
    uint64_t step = roundMask_ != 0 ? (size + alignment_ - 1) & roundMask_
                                    : size + paddingFor(size, alignment_);
    if (step > remaining_) step = remaining_;
    cursor_ += step;
    remaining_ -= step;
  }
  static uint64_t paddingFor(uint64_t offset, uint32_t alignment) {
    // Every hand-out pays this: a mask instead of a division where it can.
    if ((alignment & (alignment - 1)) == 0) return (0 - offset) & (alignment - 1);
    const uint64_t over = offset % alignment;
    return over == 0 ? 0 : alignment - over;
  }
  void* allocateInNewBlock(uint64_t size);

  BlockHeader list_;   // circular list head
  uint8_t* cursor_;
  uint64_t remaining_;
  uint64_t blockSize_;
  uint32_t alignment_;
  uint64_t blocksMade_;
  // Rounds a size up to the alignment when that is a power of two; 0 when
  // it is not.
  uint64_t roundMask_;
};

// The solver's resize function over a heap given as context: size 0 returns
// null and frees nothing; otherwise fresh space, old contents not copied.
void* growOnlyHeapResizeFn(void* block, uint64_t size, void* heap);

// A resize through `fn`, with the arena's own function taken inline.
inline void* resizeIn(ResizeFn fn, void* block, uint64_t size, void* context) {
  // The arena answers a size of 0 with null, as the function does.
  if (fn == growOnlyHeapResizeFn && context != nullptr) {
    return static_cast<GrowOnlyHeap*>(context)->allocate(size);
  }
  return fn(block, size, context);
}

}  // namespace vqbrig
