// Prints a context tree to the kernel debugger, for diagnostics; the driver
// itself does not call it.
#pragma once
#include <stdint.h>

#include "vqifw/ContextInterface.h"

namespace vqifw {

class DebugPrinter {
 public:
  static constexpr uint32_t kPrintLevel = 4096;
  static constexpr uint64_t kIndentSize = 256;

  DebugPrinter();
  // The context's tree from level 0; nothing for null.
  void print(ContextInterface* context);

 private:
  void printContext(ContextInterface* context, uint32_t level);
  void setLevel(uint32_t level);
  void line(const char* format, uint64_t value);
  void line(const char* text);

  char mIndent[kIndentSize];
  uint64_t mLength;
};

}  // namespace vqifw
