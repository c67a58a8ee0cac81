// Line-buffered trace stream with a configurable line header.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"
#include "vqkora/trace/tTraceDestination.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

class tTrace {
 public:
  static constexpr uint64_t kMaxTraceLine = 253;
  static constexpr uint64_t kFormatBufferSize = 256;

  // Header field kinds for beginLine's mode.
  enum : uint32_t { kModeLine = 0, kModeScopeEntry = 1, kModeScopeExit = 2 };

  explicit tTrace(tTraceDestination* destination);
  virtual ~tTrace();
  tTrace(const tTrace&) = delete;
  tTrace& operator=(const tTrace&) = delete;

  // Takes the trace mutex (when there is one) and writes the enabled header
  // fields. `version` is a packed version word.
  void beginLine(const char* component, uint32_t version, uint32_t number, const char* file,
                 uint32_t line, uint32_t mode);
  // Writes a newline, clears the suppression and releases the mutex.
  void endLine();

  tTrace& write(const char* text);
  tTrace& write(char c);
  tTrace& write(const char* text, uint64_t length);
  tTrace& writeWide(const wchar_t* text);
  tTrace& writeBool(bool value);
  tTrace& writeUnsigned(uint64_t value, uint32_t base = 10);
  tTrace& writeSigned(int64_t value, uint32_t base = 10);
  tTrace& printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  tTrace& writeStatus(const nVQKORAS100::tStatus& status);
  // Lines of 16 bytes: the address's low 8 hex digits, groups of groupSize
  // bytes (at most 16 and the length), the printable characters. Whole 4-
  // and 2-byte groups show as values in the machine's byte order; other
  // groups byte by byte, with XX past the end.
  tTrace& hexDump(const void* data, uint64_t length, uint32_t groupSize);

  // One line each: header, optional "this=" and "tStatus code=", then "{"
  // on entry, "} " and the scope's text on exit.
  void traceScopeEnter(const char* component, uint32_t version, uint32_t number,
                       const char* file, uint32_t line, const void* object,
                       const nVQKORAS100::tStatus* status);
  void traceScopeExit(const char* component, uint32_t version, uint32_t number,
                      const char* file, uint32_t line, const void* object,
                      const nVQKORAS100::tStatus* status, const char* text);

  // Announces the switch on the current destination; returns the previous one.
  tTraceDestination* setDestination(tTraceDestination* destination);
  tTraceDestination* getDestination() const { return destination_; }

  // Creates the trace mutex once (-52000 when it cannot be made).
  void createMutex(nVQKORAS100::tStatus& status);
  void destroyMutex();

  bool getEnabled() const { return enabled_; }
  void setEnabled(bool v) { enabled_ = v; }
  bool getHeaderComponent() const { return headerComponent_; }
  void setHeaderComponent(bool v) { headerComponent_ = v; }
  bool getHeaderVersion() const { return headerVersion_; }
  void setHeaderVersion(bool v) { headerVersion_ = v; }
  bool getHeaderNumber() const { return headerNumber_; }
  void setHeaderNumber(bool v) { headerNumber_ = v; }
  bool getHeaderFile() const { return headerFile_; }
  void setHeaderFile(bool v) { headerFile_ = v; }
  bool getFullPath() const { return fullPath_; }
  void setFullPath(bool v) { fullPath_ = v; }
  bool getHeaderTimer() const { return headerTimer_; }
  void setHeaderTimer(bool v) { headerTimer_ = v; }
  bool getHeaderLine() const { return headerLine_; }
  void setHeaderLine(bool v) { headerLine_ = v; }
  bool getHeaderThreadId() const { return headerThreadId_; }
  void setHeaderThreadId(bool v) { headerThreadId_ = v; }
  bool hasMutex() const { return hasMutex_; }
  bool getIndentByNesting() const { return indentByNesting_; }
  void setIndentByNesting(bool v) { indentByNesting_ = v; }
  bool getLimitHeaderWidth() const { return limitHeaderWidth_; }
  void setLimitHeaderWidth(bool v) { limitHeaderWidth_ = v; }
  bool getLineSuppressed() const { return lineSuppressed_; }
  void setLineSuppressed(bool v) { lineSuppressed_ = v; }
  uint64_t getHeaderWidth() const { return headerWidth_; }
  void setHeaderWidth(uint64_t v) { headerWidth_ = v; }
  int64_t getNestingDepth() const { return nestingDepth_; }

 private:
  bool writing() const { return enabled_ && !lineSuppressed_; }
  void put(char c);
  void flushLine();
  void writeHeader(const char* component, uint32_t version, uint32_t number, const char* file,
                   uint32_t line);
  void writeScopeFields(const void* object, const nVQKORAS100::tStatus* status);

  tTraceDestination* destination_;
  bool enabled_ = true;
  bool headerComponent_ = true;
  bool headerVersion_ = false;
  bool headerNumber_ = true;
  bool headerFile_ = true;
  bool fullPath_ = false;
  bool headerTimer_ = false;
  bool headerLine_ = false;
  bool headerThreadId_ = false;
  bool hasMutex_ = false;
  bool indentByNesting_ = true;
  bool limitHeaderWidth_ = true;
  bool lineSuppressed_ = false;
  uint64_t headerWidth_ = 50;
  int64_t nestingDepth_ = 0;
  void* mutex_ = nullptr;
  char line_[kMaxTraceLine + 1];
  uint64_t position_ = 0;
};

// The driver's global trace and console destination, built by the static
// initialisers at load; null before load and after unload.
tTrace* globalTrace();
tConsoleTraceDestination* globalConsoleTraceDestination();
void constructGlobalTrace();
void constructGlobalConsoleTraceDestination();

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
