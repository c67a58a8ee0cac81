/*
 * Sends trace text to vqsdbg_printf as an argument rather than as the format, so percent signs in
 * a line print unchanged. This class keeps no buffer, so flush and deactivate have no work and
 * activate always succeeds.
 */
#include "vqkora/cppRuntime/formatString.h"
#include "vqkora/trace/tTraceDestination.h"
#include "vqsdbg/vqsdbg.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

tTraceDestination::~tTraceDestination() {}
void tTraceDestination::flush() {}

tConsoleTraceDestination::~tConsoleTraceDestination() {}

void tConsoleTraceDestination::writeLine(const char* text) {
  vqsdbg_printf("%s", text != nullptr ? text : "");
}

void tConsoleTraceDestination::write(const char* text, uint64_t length) {
  if (text == nullptr) return;
  // A precision format, since the text need not be terminated at length.
  constexpr uint64_t kMaxPrecision = 0x7fffffff;
  if (length > kMaxPrecision) length = kMaxPrecision;
  char format[24];
  // Length 5 builds "%.5s". The longest result, "%.2147483647s", takes 14 bytes with its
  // terminator and fits.
  formatStringBounded(format, sizeof format, "%%.%lus", static_cast<unsigned long>(length));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  vqsdbg_printf(format, text);
#pragma GCC diagnostic pop
}

void tConsoleTraceDestination::flush() {}

void tConsoleTraceDestination::describe(char* buffer, uint64_t size, uint64_t* needed) {
  static constexpr char kDescription[] = " --destination kora";
  if (buffer != nullptr && size > 0) {
    uint64_t n = 0;
    // The n + 1 test keeps a byte for the terminator: size 5 yields " --d".
    for (; n + 1 < size && kDescription[n] != '\0'; ++n) buffer[n] = kDescription[n];
    buffer[n] = '\0';
  }
  if (needed != nullptr) *needed = sizeof kDescription;
}

bool tConsoleTraceDestination::activate() { return true; }
void tConsoleTraceDestination::deactivate() {}
const char* tConsoleTraceDestination::name() const { return "vqsdbg_printf"; }

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
