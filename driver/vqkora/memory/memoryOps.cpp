/*
 * Forwards byte copy, move, fill and compare to the kernel layer, keeping no state and passing
 * each result straight back.
 */
#include "vqkora/memory/memoryOps.h"

#include "vqkora/kix/nVQKIX_memory.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

int32_t memCmp(const void* a, const void* b, uint64_t length) {
  return nVQKIX250_memCmp(a, b, length);
}

void* memCpy(void* destination, const void* source, uint64_t length) {
  return nVQKIX180_memCpy(destination, source, length);
}

void* memMove(void* destination, const void* source, uint64_t length) {
  return nVQKIX180_memMove(destination, source, length);
}

// Only the low byte of value is used: 0x1FF fills with 0xFF.
void* memSet(void* destination, int32_t value, uint64_t length) {
  return nVQKIX240_memSet(destination, static_cast<uint8_t>(value), length);
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
