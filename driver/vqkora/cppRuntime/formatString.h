// Text formatting over the kernel layer.
#pragma once
#include <stdarg.h>
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQKORA000 {

// Unbounded formatting.
int formatString(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Bounded formatting; returns the length the whole text would have.
int formatStringBounded(char* buffer, uint64_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int formatStringBoundedV(char* buffer, uint64_t size, const char* format, va_list arguments);

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
