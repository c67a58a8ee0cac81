/*
 * Serves device-window calls from a byte vector. Each operation goes through log first, which
 * records it and decides whether it may touch the bytes; flush, reload and the range operation do
 * nothing more than that.
 */
#include "memoryDeviceWindow.h"

#include <cstring>

namespace vqtest {

// Returns true only when the caller should go on to copy. A call with a fatal status is not
// recorded and does not shift the numbering.
bool MemoryDeviceWindow::log(Kind kind, uint64_t offset, uint64_t length,
                             nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  calls.push_back({kind, offset, length});
  // The index of the entry just added, counted from 0.
  if (calls.size() - 1 == failAt_) {
    status.setCode(kFailureCode, "vqtest", "MemoryDeviceWindow", 0);
    return false;
  }
  return true;
}

void MemoryDeviceWindow::read(uint64_t offset, uint64_t length, void* destination,
                              nVQKORAS100::tStatus& status) {
  // The range is not checked here: offset + length must stay within bytes.
  if (log(kRead, offset, length, status)) std::memcpy(destination, bytes.data() + offset, length);
}

void MemoryDeviceWindow::write(const void* source, uint64_t offset, uint64_t length,
                               nVQKORAS100::tStatus& status) {
  if (log(kWrite, offset, length, status)) std::memcpy(bytes.data() + offset, source, length);
}

// The flag is not recorded, so a test cannot tell its two values apart in calls.
void MemoryDeviceWindow::flush(uint64_t offset, uint64_t length, bool,
                               nVQKORAS100::tStatus& status) {
  log(kFlush, offset, length, status);
}

void MemoryDeviceWindow::rangeOperation(uint64_t offset, uint64_t length, uint64_t,
                                        nVQKORAS100::tStatus& status) {
  log(kRange, offset, length, status);
}

void MemoryDeviceWindow::writeAndFlush(const void* source, uint64_t offset, uint64_t length,
                                       bool, nVQKORAS100::tStatus& status) {
  // Logged as one kWriteAndFlush entry, not as a write followed by a flush.
  if (log(kWriteAndFlush, offset, length, status)) {
    std::memcpy(bytes.data() + offset, source, length);
  }
}

void MemoryDeviceWindow::reload(uint64_t offset, uint64_t length, nVQKORAS100::tStatus& status) {
  log(kReload, offset, length, status);
}

}  // namespace vqtest
