#include "vqsdbg/vqsdbg.h"

#include "vqkora/kix/nVQKIX_debug.h"
#include "vqkora/status/tStatus.h"

namespace {
constexpr uint32_t kNoRecordLine = 341;
}

[[noreturn]] void vqsdbg_assertionHook(const vqsdbg_AssertionRecord* record, const char* message) {
  (void)message;
  if (record == nullptr) {
    nVQKIX250_halt(VQ_COMPONENT, __FILE__, kNoRecordLine, "halt");
  }
  nVQKIX250_halt(VQ_COMPONENT, record->file, record->line,
                 record->text != nullptr ? record->text : "halt");
}

const vqsdbg_Configuration vqsdbg_configuration = {
    vqsdbg_assertionHook,
    nVQKIX100_printToDebugger,
    nVQKIX100_vsnPrintf,
    4, '0',
    32, ' ',
    10, ' ',
    4096,
};

void vqsdbg_vprintf(const char* format, va_list arguments) {
  char line[kVqsdbgLineSize];
  vqsdbg_configuration.boundedFormat(line, sizeof line, format, arguments);
  line[sizeof line - 1] = '\0';
  vqsdbg_configuration.print(line);
}

void vqsdbg_printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vqsdbg_vprintf(format, arguments);
  va_end(arguments);
}
