/*
 * Collects trace text in a fixed line buffer and hands finished lines to the destination.
 * beginLine takes the mutex and writes the header, the write calls pass their characters to put,
 * and endLine sends the newline and releases the mutex, so the two must be paired on every path.
 * Disabled or suppressed text is dropped by the write calls, while locking and nesting carry on.
 */
#include "vqkora/trace/tTrace.h"

#include <new>

#include "vqkora/cppRuntime/cppRunTime.h"
#include "vqkora/cppRuntime/formatString.h"
#include "vqkora/cppRuntime/numberText.h"
#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/synchronization/tMutex.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {
namespace {

// Accepts both separators, so "a/b\c.cpp" gives "c.cpp"; a path without any comes back whole.
const char* baseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// Appends text to a bounded header buffer.
struct tHeaderText {
  char text[tTrace::kFormatBufferSize];
  uint64_t length = 0;

  void append(const char* s) {
    // Text that does not fit is cut silently, and one byte stays reserved for the terminator.
    for (; *s != '\0' && length + 1 < sizeof text; ++s) text[length++] = *s;
    text[length] = '\0';
  }
};

char phaseLetter(uint32_t phase) {
  static constexpr char kLetters[4] = {'d', 'a', 'b', 'f'};
  return kLetters[phase & 3];
}

}  // namespace

tTrace::tTrace(tTraceDestination* destination) : destination_(destination) { line_[0] = '\0'; }

tTrace::~tTrace() { destroyMutex(); }

void tTrace::createMutex(nVQKORAS100::tStatus& status) {
  createMutexHandle(mutex_, status);
  // The flag follows the handle, so without a mutex lines are still written, only unlocked.
  hasMutex_ = mutex_ != nullptr;
}

void tTrace::destroyMutex() {
  // No line may be open here: its endLine would see the cleared flag and skip the release.
  hasMutex_ = false;
  destroyMutexHandle(mutex_);
}

void tTrace::flushLine() {
  // line_ has one byte more than kMaxTraceLine, so a full buffer still has room for this
  // terminator.
  line_[position_] = '\0';
  if (destination_ != nullptr) destination_->writeLine(line_);
  position_ = 0;
  line_[0] = '\0';
}

void tTrace::put(char c) {
  line_[position_++] = c;
  // Overlong lines go out in pieces, with no header on the later ones: 300 characters ending in a
  // newline become 253 and then 47.
  if (c == '\n' || position_ == kMaxTraceLine) flushLine();
}

tTrace& tTrace::write(const char* text) {
  if (!writing() || text == nullptr) return *this;
  for (; *text != '\0'; ++text) put(*text);
  return *this;
}

tTrace& tTrace::write(char c) {
  if (writing()) put(c);
  return *this;
}

tTrace& tTrace::write(const char* text, uint64_t length) {
  if (!writing() || text == nullptr) return *this;
  for (uint64_t i = 0; i < length; ++i) put(text[i]);
  return *this;
}

tTrace& tTrace::writeWide(const wchar_t* text) {
  if (!writing()) return *this;
  put('L');
  put('"');
  if (text != nullptr) {
    // Only the low 8 bits of each wide character survive, so 0x141 prints as "A".
    for (; *text != 0; ++text) put(static_cast<char>(static_cast<uint32_t>(*text) & 0xff));
  }
  put('"');
  return *this;
}

tTrace& tTrace::writeBool(bool value) { return write(value ? "true(1)" : "false(0)"); }

tTrace& tTrace::writeUnsigned(uint64_t value, uint32_t base) {
  char digits[80];
  formatNumber(digits, value, base);
  return write(digits);
}

tTrace& tTrace::writeSigned(int64_t value, uint32_t base) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    write('-');
    // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose magnitude
    // 2^63 does not fit the signed type.
    magnitude = 0 - magnitude;
  }
  return writeUnsigned(magnitude, base);
}

tTrace& tTrace::printf(const char* format, ...) {
  if (!writing()) return *this;
  char text[kFormatBufferSize];
  va_list arguments;
  va_start(arguments, format);
  const int n = formatStringBoundedV(text, sizeof text, format, arguments);
  va_end(arguments);
  // A result of 256 or more means the text was cut: the notice goes out first, then the part that
  // fitted. After a negative result the buffer is emptied, so just the notice appears.
  if (n < 0 || static_cast<uint64_t>(n) >= sizeof text) {
    write("!!Formatted string exceeds kMaxTraceLine characters!!");
    if (n < 0) text[0] = '\0';
  }
  text[sizeof text - 1] = '\0';
  return write(text);
}

tTrace& tTrace::writeStatus(const nVQKORAS100::tStatus& status) {
  char text[640];
  if (status.print(text, sizeof text) < 0) text[sizeof text - 1] = '\0';
  return write(text);
}

tTrace& tTrace::hexDump(const void* data, uint64_t length, uint32_t groupSize) {
  if (!writing() || data == nullptr || length == 0) return *this;
  constexpr uint64_t kBytesPerLine = 16;
  uint64_t group = groupSize > kBytesPerLine ? kBytesPerLine : groupSize;
  // The length is nonzero here, so a zero group can only come from groupSize 0 and becomes single
  // bytes.
  if (group > length) group = length;
  if (group == 0) group = 1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  char digits[24];
  for (uint64_t start = 0; start < length; start += kBytesPerLine) {
    formatDigits(digits, reinterpret_cast<uintptr_t>(bytes + start) & 0xffffffffu, 8, 16);
    write(digits).write(": ");
    for (uint64_t g = 0; g < kBytesPerLine; g += group) {
      if (g != 0) write(' ');
      const uint64_t first = start + g;
      // A group size that does not divide 16 leaves a shorter last group: 6 splits a line into 6,
      // 6 and 4, and that 4 then qualifies as a whole word.
      const uint64_t count = g + group > kBytesPerLine ? kBytesPerLine - g : group;
      // A group reaching past the end takes the byte loop instead, so nothing beyond length is
      // read. With length 18 and groups of 4, the second line starts with two real bytes and then
      // XXXX.
      if ((count == 4 || count == 2) && first + count <= length) {
        // Whole words and half-words show as values.
        uint32_t value = 0;
        if (count == 4) {
          uint32_t w;
          // Copying avoids an unaligned read, since data may start at any address.
          __builtin_memcpy(&w, bytes + first, 4);
          value = w;
        } else {
          uint16_t h;
          __builtin_memcpy(&h, bytes + first, 2);
          value = h;
        }
        formatDigits(digits, value, static_cast<uint32_t>(count * 2), 16);
        write(digits);
        continue;
      }
      for (uint64_t i = first; i < first + count; ++i) {
        if (i < length) {
          formatDigits(digits, bytes[i], 2, 16);
          write(digits);
        } else {
          write("XX");
        }
      }
    }
    write(": ");
    for (uint64_t i = start; i < start + kBytesPerLine && i < length; ++i) {
      // Replacing unprintable bytes also keeps a newline in the data from making put flush the
      // line early.
      write(bytes[i] >= 32 && bytes[i] <= 126 ? static_cast<char>(bytes[i]) : '.');
    }
    write('\n');
  }
  return *this;
}

void tTrace::writeHeader(const char* component, uint32_t version, uint32_t number,
                         const char* file, uint32_t line) {
  // The header is assembled aside, because its width can be adjusted only once all enabled fields
  // are in.
  tHeaderText header;
  bool any = false;
  char field[80];
  auto add = [&](const char* text) {
    header.append(any ? "--" : "[");
    header.append(text);
    any = true;
  };
  if (headerComponent_) add(component != nullptr ? component : "");
  if (headerVersion_) {
    // Bits 24 to 31, 20 to 23 and 16 to 19 are the three numbers, 14 and 15 select the letter, and
    // the low 14 are the last number: 0x01234005 prints as "1.2.3a5".
    formatStringBounded(field, sizeof field, "%u.%u.%u%c%u", version >> 24, (version >> 20) & 0xf,
                        (version >> 16) & 0xf, phaseLetter(version >> 14), version & 0x3fff);
    add(field);
  }
  if (headerNumber_) {
    formatNumber(field, number, 10);
    add(field);
  }
  if (headerFile_) {
    const char* path = file != nullptr ? file : "";
    add(fullPath_ ? path : baseName(path));
  }
  if (headerThreadId_) {
    formatNumber(field, nVQKIX100_getThreadID(), 16);
    add(field);
  }
  if (headerTimer_) {
    formatNumber(field, nVQKIX110_getTimerCount(), 10);
    add(field);
  }
  if (headerLine_) {
    formatNumber(field, line, 10);
    add(field);
  }
  if (limitHeaderWidth_ && headerWidth_ > 0) {
    // The closing bracket takes the remaining column: a width of 50 cuts or pads the text to 49
    // characters, opening bracket included, so message text starts in the same column before
    // indentation. A width of 0 turns the limit off.
    uint64_t width = headerWidth_ - 1;
    if (width > sizeof header.text - 1) width = sizeof header.text - 1;
    if (header.length > width) header.length = width;
    while (header.length < width) header.text[header.length++] = any ? '-' : ' ';
    header.text[header.length] = '\0';
  }
  write(header.text, header.length);
  write(any ? "] " : "  ");
  if (indentByNesting_) {
    for (int64_t i = 0; i < nestingDepth_; ++i) write("  ");
  }
}

void tTrace::beginLine(const char* component, uint32_t version, uint32_t number,
                       const char* file, uint32_t line, uint32_t mode) {
  // Taken before anything else, since the nesting depth, the line buffer and its position are
  // shared by all writers.
  if (hasMutex_) nVQKIX150_acquireMutex(mutex_);
  // Leaving before the header and entering after it gives the "{" and "}" lines of a scope the
  // same indentation, with the lines between them one level deeper.
  if (mode == kModeScopeExit) --nestingDepth_;
  writeHeader(component, version, number, file, line);
  if (mode == kModeScopeEntry) ++nestingDepth_;
}

void tTrace::endLine() {
  // Written before the suppression is cleared, so a suppressed line does not leave an empty line
  // behind.
  write('\n');
  lineSuppressed_ = false;
  if (hasMutex_) nVQKIX150_releaseMutex(mutex_);
}

void tTrace::writeScopeFields(const void* object, const nVQKORAS100::tStatus* status) {
  if (object != nullptr) {
    write("this=").writeUnsigned(reinterpret_cast<uintptr_t>(object), 16).write("; ");
  }
  if (status != nullptr) write("tStatus code=").writeSigned(status->getCode()).write("; ");
}

void tTrace::traceScopeEnter(const char* component, uint32_t version, uint32_t number,
                             const char* file, uint32_t line, const void* object,
                             const nVQKORAS100::tStatus* status) {
  beginLine(component, version, number, file, line, kModeScopeEntry);
  writeScopeFields(object, status);
  write('{');
  endLine();
}

void tTrace::traceScopeExit(const char* component, uint32_t version, uint32_t number,
                            const char* file, uint32_t line, const void* object,
                            const nVQKORAS100::tStatus* status, const char* text) {
  beginLine(component, version, number, file, line, kModeScopeExit);
  writeScopeFields(object, status);
  write("} ").write(text);
  endLine();
}

tTraceDestination* tTrace::setDestination(tTraceDestination* destination) {
  tTraceDestination* const previous = destination_;
  if (hasMutex_) nVQKIX150_acquireMutex(mutex_);
  write("Switching trace destination to ");
  write(destination != nullptr ? destination->name() : "");
  endLine();
  // The old destination is deactivated only after the new one has accepted activation; a refusal
  // keeps the old one in use.
  if (destination != nullptr && destination != previous && destination->activate()) {
    destination_ = destination;
    if (previous != nullptr) previous->deactivate();
  }
  return previous;
}

// The global objects live in static storage; the initialisers construct
// them at load and register their destruction on the exit list.
namespace {

alignas(tTrace) unsigned char gTraceStorage[sizeof(tTrace)];
alignas(tConsoleTraceDestination) unsigned char gConsoleStorage[sizeof(tConsoleTraceDestination)];
tTrace* gTrace = nullptr;
tConsoleTraceDestination* gConsole = nullptr;

void destroyGlobalTrace(void* object) {
  // The object was built by placement new in static storage, so its destructor is called directly
  // and no memory is freed.
  static_cast<tTrace*>(object)->~tTrace();
  // From here on globalTrace() gives null, and reportAssertion's global form writes nothing.
  gTrace = nullptr;
}

void destroyGlobalConsole(void* object) {
  static_cast<tConsoleTraceDestination*>(object)->~tConsoleTraceDestination();
  gConsole = nullptr;
}

}  // namespace

tTrace* globalTrace() { return gTrace; }
tConsoleTraceDestination* globalConsoleTraceDestination() { return gConsole; }

void constructGlobalConsoleTraceDestination() {
  gConsole = new (gConsoleStorage) tConsoleTraceDestination();
  registerAtExit(destroyGlobalConsole, gConsole, &gAtExitList);
}

void constructGlobalTrace() {
  // The trace copies the console pointer as it is now, so the console has to be constructed first;
  // otherwise the trace starts without a destination and its lines are dropped.
  gTrace = new (gTraceStorage) tTrace(gConsole);
  registerAtExit(destroyGlobalTrace, gTrace, &gAtExitList);
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
