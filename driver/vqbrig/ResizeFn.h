// The routing library's one allocation signature: {old block, new size in
// bytes, context} -> new block. Size 0 releases; contents are never copied.
#pragma once
#include <stdint.h>

namespace vqbrig {

typedef void* (*ResizeFn)(void* block, uint64_t size, void* context);

struct AllocHelper {
  ResizeFn resize;
  void* context;

  void* replace(void* block, uint64_t size) const { return resize(block, size, context); }
};

}  // namespace vqbrig
