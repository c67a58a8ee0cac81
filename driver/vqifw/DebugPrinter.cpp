/*
 * Walks a context tree depth first and writes one block of text per context to the debugger. The
 * indentation is a shared string that setLevel rewrites and line passes to the "%s" of each
 * format, so the level must be set before a context's lines are printed.
 */
#include "vqifw/DebugPrinter.h"

#include "vqsdbg/vqsdbg.h"

namespace vqifw {

DebugPrinter::DebugPrinter() : mLength(0) { mIndent[0] = '\0'; }

void DebugPrinter::print(ContextInterface* context) {
  if (context != nullptr) printContext(context, 0);
}

void DebugPrinter::setLevel(uint32_t level) {
  // Two spaces per level, capped so that the terminator still fits: level 3 gives 6 spaces, and
  // from level 128 on it stays at 255.
  uint64_t n = 2ull * level;
  if (n > kIndentSize - 1) n = kIndentSize - 1;
  for (uint64_t i = 0; i < n; ++i) mIndent[i] = ' ';
  mIndent[n] = '\0';
  mLength = n;
}

void DebugPrinter::line(const char* format, uint64_t value) {
  vqsdbg_VarLine formatter({__FILE__, __LINE__, "\n"});
  vqsdbg_printLevel(kPrintLevel, formatter, format, mIndent, static_cast<int>(value));
}

void DebugPrinter::line(const char* text) {
  vqsdbg_VarLine formatter({__FILE__, __LINE__, "\n"});
  vqsdbg_printLevel(kPrintLevel, formatter, "%s", text);
}

void DebugPrinter::printContext(ContextInterface* context, uint32_t level) {
  setLevel(level);
  nVQKORAS100::tStatus status;
  // One packed word: 0x0002000300010005 prints UID 5, instance 1, version 3 and oldest compatible
  // version 2.
  const uint64_t info = context->getInfo(status);
  if (status.isFatal()) {
    line("DEBUG PRINT FAILURE: Could not get info for context.");
  } else {
    line("%sUID: %d", info & 0xFFFF);
    line("%sInstance: %d", (info >> 16) & 0xFF);
    line("%sVersion: %d", (info >> 32) & 0xFFFF);
    line("%sOldest Compatible Version: %d", info >> 48);
  }
  ContextVector children;
  nVQKORAS100::tStatus childStatus;
  context->getChildren(children, childStatus);
  if (childStatus.isFatal()) {
    line("DEBUG PRINT FAILURE: Could not get children from context.");
  } else if (!children.empty()) {
    line("%s{", 0);  // the indentation only
    for (uint64_t i = 0; i < children.size(); ++i) printContext(children[i], level + 1);
    // The children left their deeper indentation in mIndent.
    setLevel(level);
    line("%s}", 0);
  }
  line("%s,", 0);
}

}  // namespace vqifw
