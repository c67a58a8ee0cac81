// Debug-print library: formats lines into a fixed buffer and prints them to
// the kernel debugger through a table of hooks.
#pragma once
#include <stdarg.h>
#include <stdint.h>

// Passed to the assertion hook.
struct vqsdbg_AssertionRecord {
  const char* file;
  uint32_t line;
  const char* text;
};

struct vqsdbg_Configuration {
  [[noreturn]] void (*assertionHook)(const vqsdbg_AssertionRecord* record, const char* message);
  void (*print)(const char* text);
  int32_t (*boundedFormat)(char* buffer, uint64_t size, const char* format, va_list arguments);
  uint32_t numberWidth;
  char numberFill;
  uint32_t fileWidth;
  char fileFill;
  uint32_t componentWidth;
  char componentFill;
  uint32_t printThreshold;
};

extern const vqsdbg_Configuration vqsdbg_configuration;

constexpr uint64_t kVqsdbgLineSize = 256;

void vqsdbg_vprintf(const char* format, va_list arguments);
void vqsdbg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Halts through the kernel layer.
[[noreturn]] void vqsdbg_assertionHook(const vqsdbg_AssertionRecord* record, const char* message);
