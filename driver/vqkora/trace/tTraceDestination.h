// Where trace lines go.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQKORA000 {

class tTraceDestination {
 public:
  virtual ~tTraceDestination();
  // One terminated line (it ends in a newline unless the trace cut it).
  virtual void writeLine(const char* text) = 0;
  // The first length characters of text.
  virtual void write(const char* text, uint64_t length) = 0;
  virtual void flush();
  // Writes the description, cut to size; *needed gets its full length + 1.
  virtual void describe(char* buffer, uint64_t size, uint64_t* needed) = 0;
  virtual bool activate() = 0;
  virtual void deactivate() = 0;
  virtual const char* name() const = 0;
};

// Prints to the kernel debugger through vqsdbg_printf.
class tConsoleTraceDestination : public tTraceDestination {
 public:
  ~tConsoleTraceDestination() override;
  void writeLine(const char* text) override;
  void write(const char* text, uint64_t length) override;
  void flush() override;
  void describe(char* buffer, uint64_t size, uint64_t* needed) override;
  bool activate() override;
  void deactivate() override;
  const char* name() const override;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
