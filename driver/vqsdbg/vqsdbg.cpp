/*
 * Turns printf-style calls into text lines built in stack buffers of kVqsdbgLineSize bytes, then
 * hands them to the hooks in vqsdbg_configuration. A prefixed line is made by compose, which runs
 * the prefix writers in table order, formats the message and appends the suffix. vqsdbg_VarLine
 * prints the result, while vqsdbg_VarLineToBuffer copies it out. Writers return the characters
 * written without the terminator, so each next one starts on the previous terminator.
 */
#include "vqsdbg/vqsdbg.h"

#include "vqkora/kix/nVQKIX_debug.h"
#include "vqkora/status/tStatus.h"

namespace {

constexpr uint32_t kNoRecordLine = 341;

uint64_t textLength(const char* text) {
  uint64_t n = 0;
  if (text != nullptr) {
    while (text[n] != '\0') ++n;
  }
  return n;
}

// Copies at most room - 1 characters and then terminates: "abcdef" with room 4 gives "abc" and
// returns 3. With room 0 not even a terminator is written. text must not be null.
uint64_t writeText(char* out, uint64_t room, const char* text) {
  if (room == 0) return 0;
  uint64_t n = 0;
  for (; text[n] != '\0' && n + 1 < room; ++n) out[n] = text[n];
  out[n] = '\0';
  return n;
}

}  // namespace

[[noreturn]] void vqsdbg_assertionHook(const vqsdbg_AssertionRecord* record, const char* message) {
  const char* text = message != nullptr ? message : "halt";
  // The next statement dereferences record, so this call must not return.
  if (record == nullptr) nVQKIX250_halt(VQ_COMPONENT, __FILE__, kNoRecordLine, text);
  nVQKIX250_halt(VQ_COMPONENT, record->file, record->line, text);
}

uint64_t vqsdbg_writeField(char* out, uint64_t room, const char* text, uint32_t width,
                           char fill) {
  if (room == 0) return 0;
  if (text == nullptr) text = "";
  const uint64_t length = textLength(text);
  uint64_t n = 0;
  // Padding stops one byte short of room, so writeText below still gets at least one byte for the
  // terminator.
  for (uint64_t pad = length < width ? width - length : 0; pad > 0 && n + 1 < room; --pad) {
    out[n++] = fill;
  }
  // Cutting at the front keeps the end of a long path; a line number 12345 in width 4 becomes
  // 2345.
  const char* tail = length > width ? text + (length - width) : text;
  n += writeText(out + n, room - n, tail);
  out[n] = '\0';
  return n;
}

uint64_t vqsdbg_writeOpenBracket(char* out, uint64_t room, const char*,
                                 const vqsdbg_LinePrefix&) {
  return writeText(out, room, "[");
}

uint64_t vqsdbg_writeComponentField(char* out, uint64_t room, const char* component,
                                    const vqsdbg_LinePrefix&) {
  return vqsdbg_writeField(out, room, component, vqsdbg_configuration.componentWidth,
                           vqsdbg_configuration.componentFill);
}

uint64_t vqsdbg_writeSeparator(char* out, uint64_t room, const char*, const vqsdbg_LinePrefix&) {
  return writeText(out, room, "|");
}

uint64_t vqsdbg_writeFileField(char* out, uint64_t room, const char*,
                               const vqsdbg_LinePrefix& prefix) {
  return vqsdbg_writeField(out, room, prefix.file, vqsdbg_configuration.fileWidth,
                           vqsdbg_configuration.fileFill);
}

uint64_t vqsdbg_writeLineField(char* out, uint64_t room, const char*,
                               const vqsdbg_LinePrefix& prefix) {
  // The largest uint32_t has 10 digits, so the digits and the terminator fit. They are filled in
  // from the end, and the do loop makes 0 come out as "0".
  char digits[16];
  char* p = digits + sizeof digits - 1;
  *p = '\0';
  uint32_t value = prefix.line;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return vqsdbg_writeField(out, room, p, vqsdbg_configuration.numberWidth,
                           vqsdbg_configuration.numberFill);
}

uint64_t vqsdbg_writeCloseBracket(char* out, uint64_t room, const char*,
                                  const vqsdbg_LinePrefix&) {
  return writeText(out, room, "] ");
}

// Values are positional and must follow the field order of vqsdbg_Configuration. compose calls
// every prefixWriters slot, so none may be left null. These widths give a prefix of 1 + 10 + 1 +
// 32 + 1 + 4 + 2 = 51 characters.
const vqsdbg_Configuration vqsdbg_configuration = {
    vqsdbg_assertionHook,
    {vqsdbg_writeOpenBracket, vqsdbg_writeComponentField, vqsdbg_writeSeparator,
     vqsdbg_writeFileField, vqsdbg_writeSeparator, vqsdbg_writeLineField,
     vqsdbg_writeCloseBracket},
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

vqsdbg_VarLine::~vqsdbg_VarLine() {}

void vqsdbg_VarLine::compose(char* line, const char* format, va_list arguments) const {
  uint64_t n = 0;
  for (vqsdbg_FieldWriter writer : vqsdbg_configuration.prefixWriters) {
    // A writer returns less than its room, so n stays below kVqsdbgLineSize and the room never
    // reaches 0.
    n += writer(line + n, kVqsdbgLineSize - n, VQ_COMPONENT, prefix_);
  }
  const char* suffix = prefix_.suffix != nullptr ? prefix_.suffix : "";
  uint64_t suffixLength = textLength(suffix);
  // A suffix of 255 characters or more takes the whole line: limit becomes 0, and prefix and
  // message are dropped.
  if (suffixLength > kVqsdbgLineSize - 1) suffixLength = kVqsdbgLineSize - 1;
  // The message may fill the line up to where the suffix must start.
  const uint64_t limit = kVqsdbgLineSize - 1 - suffixLength;
  if (n < limit) {
    // With a one-character suffix limit is 254; after a 51-character prefix the formatter gets 204
    // bytes, 203 characters and its terminator.
    const int32_t written =
        vqsdbg_configuration.boundedFormat(line + n, limit + 1 - n, format, arguments);
    // A negative result adds nothing, so the suffix directly follows the prefix. A result larger
    // than the space, as standard vsnprintf returns on truncation, is cut to limit.
    if (written > 0) n += static_cast<uint64_t>(written);
    if (n > limit) n = limit;
  } else {
    // The prefix alone reached limit, so the suffix overwrites its end.
    n = limit;
  }
  for (uint64_t i = 0; i < suffixLength; ++i) line[n + i] = suffix[i];
  line[n + suffixLength] = '\0';
}

void vqsdbg_VarLine::format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vformat(format, arguments);
  va_end(arguments);
}

void vqsdbg_VarLine::vformat(const char* format, va_list arguments) {
  char line[kVqsdbgLineSize];
  compose(line, format, arguments);
  vqsdbg_configuration.print(line);
}

vqsdbg_VarLineToBuffer::~vqsdbg_VarLineToBuffer() {}

void vqsdbg_VarLineToBuffer::format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vformat(format, arguments);
  va_end(arguments);
}

void vqsdbg_VarLineToBuffer::vformat(const char* format, va_list arguments) {
  if (buffer_ == nullptr || size_ == 0) return;
  char line[kVqsdbgLineSize];
  compose(line, format, arguments);
  // The line is composed for kVqsdbgLineSize bytes whatever size_ is, so a smaller buffer loses
  // the end of the line, suffix first.
  writeText(buffer_, size_, line);
}

void vqsdbg_printLevel(uint32_t level, vqsdbg_VarLine& lineFormatter, const char* format, ...) {
  // With the threshold at 4096, level 4095 is dropped and 4096 passes. A dropped line leaves a
  // formatter's caller buffer untouched.
  if (level < vqsdbg_configuration.printThreshold) return;
  va_list arguments;
  va_start(arguments, format);
  lineFormatter.vformat(format, arguments);
  va_end(arguments);
}
