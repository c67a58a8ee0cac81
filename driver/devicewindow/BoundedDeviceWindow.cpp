/*
 * Passes accesses on to a parent window after checking them against this window's size and adding
 * its base offset. Each access method asks admits(), which runs checkRange() and then tests the
 * status, so a status already fatal on entry stops an access that is in range too.
 */
#include "devicewindow/BoundedDeviceWindow.h"

namespace devicewindow {

using nVQKORAS100::tStatus;

BoundedDeviceWindow::BoundedDeviceWindow(iDeviceWindow& parent, uint64_t offset, uint64_t size,
                                         tStatus& status)
    : parent_(&parent), base_(offset), size_(size) {
  const uint64_t parentSize = parent.getSize();
  // size is compared first so that the subtraction can't wrap. With a parent of 0x1000 bytes and a
  // size of 0x200, offset 0xE00 fits and 0xE01 doesn't.
  if (size > parentSize || offset > parentSize - size) VQ_SET_CODE(status, kStatusOutOfWindow);
}

void BoundedDeviceWindow::checkRange(uint64_t offset, uint64_t length, tStatus& status) {
  // An empty range at offset == size_ passes; in a window of 0x40 bytes, offset 0x30 admits up to
  // 0x10 bytes.
  if (offset > size_ || length > size_ - offset) VQ_SET_CODE(status, kStatusOutOfWindow);
}

bool BoundedDeviceWindow::admits(uint64_t offset, uint64_t length, tStatus& status) {
  checkRange(offset, length, status);
  return status.isNotFatal();
}

void BoundedDeviceWindow::read(uint64_t offset, uint64_t length, void* destination,
                               tStatus& status) {
  // A refused read leaves destination untouched.
  if (admits(offset, length, status)) parent_->read(offset + base_, length, destination, status);
}

void BoundedDeviceWindow::write(const void* source, uint64_t offset, uint64_t length,
                                tStatus& status) {
  if (admits(offset, length, status)) parent_->write(source, offset + base_, length, status);
}

void BoundedDeviceWindow::flush(uint64_t offset, uint64_t length, bool flag, tStatus& status) {
  if (admits(offset, length, status)) parent_->flush(offset + base_, length, flag, status);
}

void BoundedDeviceWindow::rangeOperation(uint64_t offset, uint64_t length, uint64_t argument,
                                         tStatus& status) {
  if (admits(offset, length, status)) {
    parent_->rangeOperation(offset + base_, length, argument, status);
  }
}

void BoundedDeviceWindow::writeAndFlush(const void* source, uint64_t offset, uint64_t length,
                                        bool flag, tStatus& status) {
  if (admits(offset, length, status)) {
    // One call to the parent, not write() and then flush() here, so the range is checked once and
    // the parent combines the two steps itself.
    parent_->writeAndFlush(source, offset + base_, length, flag, status);
  }
}

void BoundedDeviceWindow::reload(uint64_t offset, uint64_t length, tStatus& status) {
  if (admits(offset, length, status)) parent_->reload(offset + base_, length, status);
}

}  // namespace devicewindow
