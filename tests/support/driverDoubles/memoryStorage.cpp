/*
 * Serves reads and writes from a byte vector, logging each call before deciding whether it fails.
 * A failed call copies nothing.
 */
#include "memoryStorage.h"

#include <cstring>

namespace vqtest {

// Must run after the call is logged, as it takes the last entry's index.
bool MemoryStorage::fails(nVQKORAS100::tStatus& status) {
  const uint64_t index = calls.size() - 1;
  // With failFrom_ 2 and failCount_ 3, calls 2, 3 and 4 fail. Subtracting avoids the overflow that
  // failFrom_ + failCount_ could have.
  if (index >= failFrom_ && index - failFrom_ < failCount_) {
    status.setCode(kFailureCode, "vqtest", "MemoryStorage", 0);
    return true;
  }
  return false;
}

void MemoryStorage::read(void* destination, uint32_t length, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  calls.push_back({Call::kRead, 0, length});
  if (fails(status)) return;
  std::memcpy(destination, bytes.data(), length);
  // Runs after the copy, so a hook that changes bytes affects only later reads.
  if (afterRead) afterRead();
}

void MemoryStorage::write(const void* source, uint32_t length, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  calls.push_back({Call::kWrite, 0, length});
  if (fails(status)) return;
  std::memcpy(bytes.data(), source, length);
}

void MemoryStorage::writeAt(uint32_t offset, const void* source, uint32_t length,
                            nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  calls.push_back({Call::kWriteAt, offset, length});
  if (fails(status)) return;
  std::memcpy(bytes.data() + offset, source, length);
}

}  // namespace vqtest
