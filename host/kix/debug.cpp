// Debugger output, formatting and halt.
#include <cstdio>
#include "../core/quiet.h"
#include <cstdlib>
#include <mutex>

#include "host/debugger.h"
#include "vqkora/kix/nVQKIX_debug.h"

namespace {

// Keeps the text printed to the debugger in one process-wide list, which host code can copy, drain
// or clear, and echoes it to stderr on request. The list is reached only under this mutex.
// Formatting goes straight to the C library, and halt prints its message and aborts.
host::detail::QuietMutex& outputMutex() {
  static host::detail::QuietMutex m;
  return m;
}

// Hands out a bare reference, so callers take outputMutex first and hold it while they use the
// list.
std::vector<std::string>& outputLines() {
  static std::vector<std::string> lines;
  return lines;
}

bool gEcho = false;

}  // namespace

namespace host {

std::vector<std::string> debuggerOutput() {
  std::lock_guard<host::detail::QuietMutex> lock(outputMutex());
  return outputLines();
}

std::vector<std::string> takeDebuggerOutput() {
  std::lock_guard<host::detail::QuietMutex> lock(outputMutex());
  std::vector<std::string> out;
  out.swap(outputLines());
  return out;
}

void clearDebuggerOutput() {
  std::lock_guard<host::detail::QuietMutex> lock(outputMutex());
  outputLines().clear();
}

void setDebuggerEcho(bool echo) { gEcho = echo; }

}  // namespace host

extern "C" {

void nVQKIX100_printToDebugger(const char* text) {
  std::lock_guard<host::detail::QuietMutex> lock(outputMutex());
  // A null text still adds an entry, an empty one, so the list counts calls.
  outputLines().emplace_back(text != nullptr ? text : "");
  if (gEcho) std::fputs(text != nullptr ? text : "", stderr);
}

int32_t nVQKIX100_vsprintf(char* buffer, const char* format, va_list arguments) {
  return std::vsprintf(buffer, format, arguments);
}

int32_t nVQKIX100_vsnPrintf(char* buffer, uint64_t size, const char* format, va_list arguments) {
  return std::vsnprintf(buffer, size, format, arguments);
}

[[noreturn]] void nVQKIX250_halt(const char* component, const char* file, uint32_t line,
                                 const char* message) {
  std::fprintf(stderr, "KORA halt: %s %s:%u %s\n", component ? component : "",
               file ? file : "", line, message ? message : "");
  // Flushed by hand because abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}

}  // extern "C"
