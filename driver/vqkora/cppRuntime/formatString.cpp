/*
 * Formats text through two back ends: the unbounded form uses the kernel layer's vsprintf, while
 * both bounded forms end in the boundedFormat entry of vqsdbg_configuration.
 */
#include "vqkora/cppRuntime/formatString.h"

#include "vqkora/kix/nVQKIX_debug.h"
#include "vqsdbg/vqsdbg.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

int formatString(char* buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = nVQKIX100_vsprintf(buffer, format, arguments);
  va_end(arguments);
  return n;
}

int formatStringBoundedV(char* buffer, uint64_t size, const char* format, va_list arguments) {
  return vqsdbg_configuration.boundedFormat(buffer, size, format, arguments);
}

// Variable arguments cannot be forwarded as they are, so they are gathered into a va_list for the
// V form.
int formatStringBounded(char* buffer, uint64_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = formatStringBoundedV(buffer, size, format, arguments);
  va_end(arguments);
  return n;
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
