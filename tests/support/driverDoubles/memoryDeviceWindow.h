// An in-memory device window: bytes in a vector, every call logged with
// its arguments, and a switch that fails call number k with a code.
#pragma once
#include <cstdint>
#include <vector>

#include "devicewindow/iDeviceWindow.h"

namespace vqtest {

// A test can set up or inspect bytes directly, without adding to calls. The log also numbers the
// calls for failCall.
class MemoryDeviceWindow : public devicewindow::iDeviceWindow {
 public:
  enum Kind { kRead, kWrite, kFlush, kRange, kWriteAndFlush, kReload };
  // Holds the range but not the data, the flags or the range operation's extra argument.
  struct Call {
    Kind kind;
    uint64_t offset;
    uint64_t length;
    bool operator==(const Call&) const = default;
  };
  static constexpr int64_t kFailureCode = -52018;

  explicit MemoryDeviceWindow(uint64_t size, uint8_t fill = 0xFF) : bytes(size, fill) {}

  void read(uint64_t offset, uint64_t length, void* destination,
            nVQKORAS100::tStatus& status) override;
  void write(const void* source, uint64_t offset, uint64_t length,
             nVQKORAS100::tStatus& status) override;
  void flush(uint64_t offset, uint64_t length, bool flag, nVQKORAS100::tStatus& status) override;
  void rangeOperation(uint64_t offset, uint64_t length, uint64_t argument,
                      nVQKORAS100::tStatus& status) override;
  void writeAndFlush(const void* source, uint64_t offset, uint64_t length, bool flag,
                     nVQKORAS100::tStatus& status) override;
  void reload(uint64_t offset, uint64_t length, nVQKORAS100::tStatus& status) override;
  uint64_t getSize() override { return bytes.size(); }

  // k counts from 0, unlike a count of calls: failCall(0) fails the next one. With three calls
  // logged, failCall(1) sets failAt_ to 4, so the fifth fails.
  void failCall(uint64_t k) { failAt_ = calls.size() + k; }
  std::vector<uint8_t> bytes;
  // Clearing this restarts the numbering that failAt_ refers to, so arm failCall after clearing.
  std::vector<Call> calls;

 private:
  bool log(Kind kind, uint64_t offset, uint64_t length, nVQKORAS100::tStatus& status);
  // The initial value is an index the log never reaches, so nothing fails until failCall is used.
  uint64_t failAt_ = UINT64_MAX;
};

}  // namespace vqtest
