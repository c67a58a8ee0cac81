// Assertion reports of the platform.
#pragma once
#include <stdint.h>

#include "vqkora/trace/tTrace.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// A failed platform assertion: prints the assertion line and the condition
// text, then halts through the debug-print library's assertion hook.
[[noreturn]] void platformAssertionFailed(const char* file, uint32_t line,
                                          const char* condition);

// One trace line: the header of component/version/number/file, then
// "ASSERTION FAILED: " (kind "default"), "ASSERTION WARNING: " (kind
// "warning") or "ASSERTION FAILED (<kind>): ", then the message. The first
// form writes to the global trace (nothing when there is none).
void reportAssertion(const char* kind, const char* file, uint32_t line, const char* component,
                     const char* message);
void reportAssertion(tTrace& trace, const char* kind, const char* file, uint32_t line,
                     const char* component, const char* message);

// Halts for every kind except "warning".
void assertionBreak(const char* kind);

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd

#define VQ_PLATFORM_ASSERT(condition, text)                                          \
  do {                                                                              \
    if (!(condition)) ::vqzorvikkbd::nVQKORA000::platformAssertionFailed(__FILE__, \
                                                                         __LINE__, text); \
  } while (0)
