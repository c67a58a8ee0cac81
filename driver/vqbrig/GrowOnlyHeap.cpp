/*
 * Gets blocks from the kernel allocator and carves requests from the newest one. The inline
 * allocate comes here only when the current block cannot serve a request. Each block joins a
 * circular list as soon as it exists, so the destructor finds them all.
 */
#include "vqbrig/GrowOnlyHeap.h"

#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/status/statusCodes.h"

namespace vqbrig {

GrowOnlyHeap::GrowOnlyHeap(uint64_t blockSize, uint32_t alignment)
    : cursor_(nullptr), remaining_(0), blockSize_(blockSize), alignment_(alignment),
      blocksMade_(0),
      roundMask_(alignment != 0 && (alignment & (alignment - 1)) == 0 ? ~uint64_t{alignment - 1}
                                                                       : 0) {
  // The head linked to itself is the empty list, which lets blocks be added and removed without
  // null checks.
  list_.next = &list_;
  list_.prev = &list_;
  list_.bytes = 0;
  list_.heap = this;
}

GrowOnlyHeap::~GrowOnlyHeap() {
  while (list_.prev != &list_) {
    BlockHeader* last = list_.prev;
    last->prev->next = &list_;
    list_.prev = last->prev;
    nVQKIX100_free(last);
  }
}

void* GrowOnlyHeap::allocateInNewBlock(uint64_t size) {
  if (size == 0) return nullptr;
  void* result = nullptr;
  uint64_t bytes = blockSize_;
  if (size > blockSize_ - sizeof(BlockHeader)) {
    if (size > UINT64_MAX - alignment_ - sizeof(BlockHeader)) return nullptr;
    // Padding is always less than the alignment, so a whole extra alignment guarantees room: 5000
    // bytes at alignment 16 take 5048, leaving at least 5001 after header and padding.
    bytes = size + alignment_ + sizeof(BlockHeader);
  }
  BlockHeader* block = static_cast<BlockHeader*>(nVQKIX100_malloc(bytes));
  if (block == nullptr) {
    // Nobody reads the arena's own status: the caller reports its failure.
    return nullptr;
  }
  ++blocksMade_;
  block->bytes = bytes;
  block->heap = this;
  block->prev = list_.prev;
  block->next = &list_;
  list_.prev->next = block;
  list_.prev = block;
  uint8_t* start = reinterpret_cast<uint8_t*>(block) + sizeof(BlockHeader);
  const uint64_t pad = paddingFor(reinterpret_cast<uintptr_t>(start), alignment_);
  // Whatever was left in the previous block is given up here.
  cursor_ = start + pad;
  remaining_ = bytes - sizeof(BlockHeader) - pad;
  if (size > remaining_) return nullptr;
  handOut(size, result);
  return result;
}

// The old block is ignored and stays allocated until the heap is destroyed.
void* growOnlyHeapResizeFn(void* /*block*/, uint64_t size, void* heap) {
  if (size == 0 || heap == nullptr) return nullptr;
  return static_cast<GrowOnlyHeap*>(heap)->allocate(size);
}

}  // namespace vqbrig
