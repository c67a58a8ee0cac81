// One DMA buffer as the kernel layer's page list.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQKORA000 {

struct tPageList {
  uint64_t size;     // bytes of the buffer's whole pages
  uint64_t offset;   // start of the buffer within its first page
  uint64_t handle;   // kernel-layer page list; 0 when empty

  void* kixHandle() const { return reinterpret_cast<void*>(handle); }
};

// A piece of memory as the device sees it.
struct tSegment {
  uint64_t busAddress;
  uint64_t size;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
