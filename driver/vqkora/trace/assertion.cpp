/*
 * Turns failed checks into output. Platform assertions print straight through the debug-print
 * library and do not return, while reported ones become one line on a trace. The kind string
 * selects the wording and, separately, whether assertionBreak calls the hook.
 */
#include "vqkora/trace/assertion.h"

#include "vqkora/cppRuntime/numberText.h"
#include "vqsdbg/vqsdbg.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

[[noreturn]] void platformAssertionFailed(const char* file, uint32_t line,
                                          const char* condition) {
  vqsdbg_printf("[%s|%s|%d] !!ASSERT!!\n", VQ_COMPONENT, file, static_cast<int>(line));
  vqsdbg_VarLine(vqsdbg_LinePrefix{file, line, "\n"}).format("%s", condition);
  const vqsdbg_AssertionRecord record = {file, line, "\n"};
  vqsdbg_configuration.assertionHook(&record, condition);
  // The function is declared noreturn, so the trap ends execution even when the hook comes back.
  __builtin_trap();
}

void reportAssertion(tTrace& trace, const char* kind, const char* file, uint32_t line,
                     const char* component, const char* message) {
  trace.beginLine(component, 0, 0, file, line, tTrace::kModeLine);
  // A null kind reads as "default"; testing it first also keeps null out of compareStrings.
  if (kind == nullptr || compareStrings(kind, "default") == 0) {
    trace.write("ASSERTION FAILED: ");
  } else if (compareStrings(kind, "warning") == 0) {
    trace.write("ASSERTION WARNING: ");
  } else {
    trace.write("ASSERTION FAILED (").write(kind).write("): ");
  }
  trace.write(message);
  trace.endLine();
}

void reportAssertion(const char* kind, const char* file, uint32_t line, const char* component,
                     const char* message) {
  // Without a global trace the report is dropped.
  if (tTrace* trace = globalTrace()) reportAssertion(*trace, kind, file, line, component, message);
}

void assertionBreak(const char* kind) {
  if (kind != nullptr && compareStrings(kind, "warning") == 0) return;
  vqsdbg_configuration.assertionHook(nullptr, "KORA debug break");
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
