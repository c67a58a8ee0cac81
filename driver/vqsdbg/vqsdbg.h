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

// What a line formatter puts around its message: the source position shown
// in the line prefix and the text appended after the message.
struct vqsdbg_LinePrefix {
  const char* file;
  uint32_t line;
  const char* suffix;
};

// Writes one prefix field into out (room bytes including the terminator);
// returns the characters written.
typedef uint64_t (*vqsdbg_FieldWriter)(char* out, uint64_t room, const char* component,
                                       const vqsdbg_LinePrefix& prefix);

constexpr uint32_t kVqsdbgPrefixFieldCount = 7;

struct vqsdbg_Configuration {
  // Does not return (an attribute cannot say so on a pointer: callers that
  // must not return trap after it).
  void (*assertionHook)(const vqsdbg_AssertionRecord* record, const char* message);
  vqsdbg_FieldWriter prefixWriters[kVqsdbgPrefixFieldCount];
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

// Halts through the kernel layer with the record's position (the library's
// own when there is none) and the message ("halt" when there is none).
[[noreturn]] void vqsdbg_assertionHook(const vqsdbg_AssertionRecord* record, const char* message);

// Right-aligns text in width characters with fill; a longer text keeps its
// last width characters. Returns the characters written (cut to room - 1).
uint64_t vqsdbg_writeField(char* out, uint64_t room, const char* text, uint32_t width, char fill);

// The prefix field writers: "[", component, "|", file, "|", line, "] ".
uint64_t vqsdbg_writeOpenBracket(char* out, uint64_t room, const char* component,
                                 const vqsdbg_LinePrefix& prefix);
uint64_t vqsdbg_writeComponentField(char* out, uint64_t room, const char* component,
                                    const vqsdbg_LinePrefix& prefix);
uint64_t vqsdbg_writeSeparator(char* out, uint64_t room, const char* component,
                               const vqsdbg_LinePrefix& prefix);
uint64_t vqsdbg_writeFileField(char* out, uint64_t room, const char* component,
                               const vqsdbg_LinePrefix& prefix);
uint64_t vqsdbg_writeLineField(char* out, uint64_t room, const char* component,
                               const vqsdbg_LinePrefix& prefix);
uint64_t vqsdbg_writeCloseBracket(char* out, uint64_t room, const char* component,
                                  const vqsdbg_LinePrefix& prefix);

// Formats one prefixed line and prints it.
class vqsdbg_VarLine {
 public:
  explicit vqsdbg_VarLine(const vqsdbg_LinePrefix& prefix) : prefix_(prefix) {}
  virtual ~vqsdbg_VarLine();
  virtual void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void vformat(const char* format, va_list arguments);

 protected:
  // Builds prefix, message (cut so the suffix fits) and suffix into line
  // (kVqsdbgLineSize bytes).
  void compose(char* line, const char* format, va_list arguments) const;

  vqsdbg_LinePrefix prefix_;
};

// The same line, copied into a caller buffer instead of printed.
class vqsdbg_VarLineToBuffer : public vqsdbg_VarLine {
 public:
  vqsdbg_VarLineToBuffer(const vqsdbg_LinePrefix& prefix, char* buffer, uint64_t size)
      : vqsdbg_VarLine(prefix), buffer_(buffer), size_(size) {}
  ~vqsdbg_VarLineToBuffer() override;
  void format(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void vformat(const char* format, va_list arguments) override;

 private:
  char* buffer_;
  uint64_t size_;
};

// Nothing below the configured threshold; otherwise the formatter's line.
void vqsdbg_printLevel(uint32_t level, vqsdbg_VarLine& lineFormatter, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
