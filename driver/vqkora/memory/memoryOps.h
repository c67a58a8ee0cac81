// Byte copy, move, fill and compare over the kernel layer.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQKORA000 {

// 0 for equal blocks.
int32_t memCmp(const void* a, const void* b, uint64_t length);
void* memCpy(void* destination, const void* source, uint64_t length);
void* memMove(void* destination, const void* source, uint64_t length);
void* memSet(void* destination, int32_t value, uint64_t length);

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
