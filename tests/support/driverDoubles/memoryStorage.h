// An in-memory storage window for records: bytes in a vector, every call
// logged, and a switch that fails call number k (counted from 0) with a
// code of the test's choice.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vqhevra/iStorageAccessor.h"

namespace vqtest {

class MemoryStorage : public vqhevra::iStorageAccessor {
 public:
  struct Call {
    enum Kind { kRead, kWrite, kWriteAt } kind;
    uint32_t offset;
    uint32_t length;
  };
  static constexpr int64_t kFailureCode = -52018;

  explicit MemoryStorage(uint32_t size, uint8_t fill = 0xFF) : bytes(size, fill) {}

  void read(void* destination, uint32_t length, nVQKORAS100::tStatus& status) override;
  void write(const void* source, uint32_t length, nVQKORAS100::tStatus& status) override;
  void writeAt(uint32_t offset, const void* source, uint32_t length,
               nVQKORAS100::tStatus& status) override;

  // Fails the k-th call from now on (and `count` calls in all).
  void failCall(uint64_t k, uint64_t count = 1) {
    failFrom_ = calls.size() + k;
    failCount_ = count;
  }
  std::vector<uint8_t> bytes;
  std::vector<Call> calls;
  // Runs after every read (a test may change the bytes between two reads).
  std::function<void()> afterRead;

 private:
  bool fails(nVQKORAS100::tStatus& status);
  uint64_t failFrom_ = UINT64_MAX;
  uint64_t failCount_ = 0;
};

}  // namespace vqtest
