/*
 * Reads device memory through BAR0, directly or through a movable page window, and walks a linked
 * list of capability headers with it. findCapability enters window mode, steps from header to
 * header until the ID matches, lets the reader decode that entry and then restores the window
 * registers. In window mode the reads translate addresses with windowOffsetOf, which relies on
 * currentPage_ matching the page register. Outside it they fall back to bounds-checked BAR0
 * accesses.
 */
#include "source/utilities/tGLEMM.h"

#include "vqkora/status/statusCodes.h"
#include "vqteshddk/base/glemm/glemmBridge.h"

namespace vqzorvikkbd {

using nVQKORA000::kStatusHardwareNotReady;
using nVQKORA000::kStatusInvalidArgument;
using nVQKORA000::kStatusNotFound;
using nVQKORA000::kStatusNotSupported;
namespace kit = nVQTESHDDK_4_0::nGlemm;

// Touches no hardware. bar0 must outlive this object, since the destructor may still write through
// it.
tGLEMM::tGLEMM(nVQK9K_1_1::iIoAccessor* bar0)
    : bar0_(bar0),
      mode_(kDirect),
      savedControl_(0),
      savedPage_(0),
      windowOffset_(0),
      currentPage_(0),
      pageMask_(0xFFFFFFFFu),
      firstCapability_(0) {}

tGLEMM::~tGLEMM() {
  // A destructor has nobody to report to, so errors end in this local status. After an explicit
  // leaveWindowMode the call does nothing.
  nVQKORAS100::tStatus scratch;
  leaveWindowMode(scratch);
}

void tGLEMM::enterWindowMode(nVQKORAS100::tStatus& status) {
  // A second entry must not save again, or the changed control value would be taken for the
  // original.
  if (status.isFatal() || mode_ == kWindow) return;
  savedControl_ = bar0_->read32(kit::kRegWindowControl, status);
  savedPage_ = bar0_->read32(kit::kRegWindowPage, status);
  if (status.isFatal()) return;
  // The control word gives the window's place in BAR0 and the page size as a power of two. With
  // 0x0010000C the window is at 0x100000 and the mask is 0xFFFFF000, so a saved page of 0x12345678
  // becomes 0x12345000.
  windowOffset_ = savedControl_ & 0xFFFFFF00u;
  const uint32_t shift = savedControl_ & 0x1F;
  pageMask_ = 0xFFFFFFFFu << shift;
  currentPage_ = savedPage_ & pageMask_;
  // Set before the writes, so that leaveWindowMode still restores both registers if one of them
  // fails.
  mode_ = kWindow;
  bar0_->write32(kit::kRegWindowControl, savedControl_ | 0x80, status);
  bar0_->write32(kit::kRegWindowPage, currentPage_, status);
}

void tGLEMM::leaveWindowMode(nVQKORAS100::tStatus& status) {
  if (mode_ != kWindow) return;
  mode_ = kDirect;
  // The restore has to run even when the caller's status is already fatal, so it uses a fresh one
  // and merges it afterwards.
  nVQKORAS100::tStatus scratch;
  bar0_->write32(kit::kRegWindowControl, savedControl_, scratch);
  bar0_->write32(kit::kRegWindowPage, savedPage_, scratch);
  status.merge(scratch);
}

uint32_t tGLEMM::windowOffsetOf(uint32_t address, nVQKORAS100::tStatus& status) {
  const uint32_t page = address & pageMask_;
  // The page register is written only when the page changes. With mask 0xFFFFF000 and the window
  // at 0x100000, address 0x12346010 selects page 0x12346000 and returns 0x100010.
  if (page != currentPage_) {
    bar0_->write32(kit::kRegWindowPage, page, status);
    currentPage_ = page;
  }
  return windowOffset_ + (address & ~pageMask_);
}

uint32_t tGLEMM::readDirect(uint32_t address, uint32_t width, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  const uint64_t size = bar0_->getWindowSize(status);
  // Added in 64 bits, since 0xFFFFFFFE + 4 would wrap to 2 in 32 bits and pass.
  if (static_cast<uint64_t>(address) + width > size) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return 0;
  }
  switch (width) {
    case 1: return bar0_->read8(address, status);
    case 2: return bar0_->read16(address, status);
    // Other widths read 4 bytes here while the check above used the width given, so callers must
    // pass 1, 2 or 4.
    default: return bar0_->read32(address, status);
  }
}

uint32_t tGLEMM::read32(uint32_t address, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  if (mode_ != kWindow) return readDirect(address, 4, status);
  return bar0_->read32(windowOffsetOf(address, status), status);
}

uint16_t tGLEMM::read16(uint32_t address, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  if (mode_ != kWindow) return static_cast<uint16_t>(readDirect(address, 2, status));
  return bar0_->read16(windowOffsetOf(address, status), status);
}

uint8_t tGLEMM::read8(uint32_t address, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  if (mode_ != kWindow) return static_cast<uint8_t>(readDirect(address, 1, status));
  return bar0_->read8(windowOffsetOf(address, status), status);
}

uint32_t tGLEMM::firstCapability(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  // 0 can stand for "not read yet" because a first pointer of 0 is refused below.
  if (firstCapability_ != 0) return firstCapability_;
  const uint32_t list = read32(12, status);
  if (status.isFatal()) return 0;
  if (list == 0 || (list & 3) != 0) {
    VQ_SET_CODE(status, kStatusNotSupported);
    return 0;
  }
  const uint32_t flags = read32(list, status);
  // Bit 0 of the list's first word selects which header word holds the first pointer.
  const uint32_t first = read32((flags & 1) != 0 ? 20 : 16, status);
  if (status.isFatal()) return 0;
  if (first == 0 || (first & 3) != 0) {
    VQ_SET_CODE(status, kStatusNotSupported);
    return 0;
  }
  firstCapability_ = first;
  return first;
}

uint32_t tGLEMM::nextCapability(uint32_t offset, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  const uint32_t header = read32(offset, status);
  if (status.isFatal()) return 0;
  // The low two bits choose the link format: absolute, absolute with the upper half in the word
  // before the header, or relative. Header 0x00040102 at 0x1000 leads to 0x1100. A relative
  // distance of 0 points back at itself and is ended by the step bound in findCapability.
  switch (header & 3) {
    case 0:
      return header & 0xFFFC;
    case 1:
      return (header & 0xFFFC) | (read32(offset - 4, status) & 0xFFFF0000u);
    case 2:
      return offset + (header & 0xFFFC);
    default:
      VQ_SET_CODE(status, kStatusHardwareNotReady);
      return 0;
  }
}

void findCapability(nVQK9K_1_1::iIoAccessor* bar0, tCapabilityReader& reader,
                    nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (bar0 == nullptr) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  tGLEMM bridge(bar0);
  bridge.enterWindowMode(status);
  // A reader that holds an offset continues behind that entry, so repeated calls step through
  // entries sharing an ID.
  uint32_t offset = reader.getOffset() != 0 ? bridge.nextCapability(reader.getOffset(), status)
                                            : bridge.firstCapability(status);
  // A list that loops back on itself would be walked forever: past the
  // bound it counts as a broken pointer.
  uint32_t steps = 0;
  while (status.isNotFatal()) {
    if (offset == 0) {
      VQ_SET_CODE(status, kStatusNotFound);
      break;
    }
    if (++steps > tGLEMM::kMaxCapabilities) {
      VQ_SET_CODE(status, kStatusHardwareNotReady);
      break;
    }
    const uint32_t header = bridge.read32(offset, status);
    if (status.isFatal()) break;
    // The ID is the header's upper half: 0x47410000 matches a reader with ID 0x4741.
    if ((header >> 16) == reader.getID()) {
      reader.setOffset(offset);
      reader.readCapability(bridge, offset, status);
      break;
    }
    offset = bridge.nextCapability(offset, status);
  }
  // The loop leaves by break and never by return, so the registers are restored on each path, and
  // restore errors reach the caller.
  bridge.leaveWindowMode(status);
}

}  // namespace vqzorvikkbd
