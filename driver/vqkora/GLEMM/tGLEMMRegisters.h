// Access to the bridge's registers in a mapped BAR0 window. 32-bit
// registers go through the kernel layer; the 64-bit ones are single plain
// 64-bit accesses of the mapped address.
#pragma once
#include <stdint.h>

#include "vqkora/kix/nVQKIX_iomem.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// A mapped register window.
struct tGLEMMRegisterWindow {
  uint64_t address;
  uint64_t size;
};

inline uint32_t glemmRead32(uint64_t base, uint64_t offset) {
  return nVQKIX100_memoryRead32(reinterpret_cast<const volatile void*>(base + offset));
}
inline void glemmWrite32(uint64_t base, uint64_t offset, uint32_t value) {
  nVQKIX100_memoryWrite32(reinterpret_cast<volatile void*>(base + offset), value);
}
inline uint64_t glemmRead64(uint64_t base, uint64_t offset) {
  return *reinterpret_cast<const volatile uint64_t*>(base + offset);
}
inline void glemmWrite64(uint64_t base, uint64_t offset, uint64_t value) {
  *reinterpret_cast<volatile uint64_t*>(base + offset) = value;
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
