// Kernel abstraction layer: debugger output, formatting and halt.
#pragma once
#include <stdarg.h>
#include <stdint.h>

extern "C" {
void nVQKIX100_printToDebugger(const char* text);
int32_t nVQKIX100_vsprintf(char* buffer, const char* format, va_list arguments);
// Returns the length the whole text would have.
int32_t nVQKIX100_vsnPrintf(char* buffer, uint64_t size, const char* format, va_list arguments);
// Stops the machine; does not return.
[[noreturn]] void nVQKIX250_halt(const char* component, const char* file, uint32_t line,
                                 const char* message);
}
