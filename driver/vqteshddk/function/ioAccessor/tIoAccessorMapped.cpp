/*
 * Maps a whole BAR and serves register accesses at a fixed offset inside it. Single accesses pass
 * usable(), which turns an earlier error or a failed mapping into a skipped access; block
 * transfers pass blockWidth(), which adds the width check and calls usable() itself. The block
 * loops then move one element at a time between the caller's buffer and the device. Offsets are
 * relative to the window, not to the BAR.
 */
#include "vqteshddk/function/ioAccessor/tIoAccessorMapped.h"

#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nIoAccessor {
namespace nPci {

using nVQKORA000::kStatusInvalidArgument;

tIoAccessorMapped::tIoAccessorMapped(nVQKORA000::tPCIDevice* device, uint8_t bar, uint64_t offset,
                                     uint64_t size, nVQKORAS100::tStatus& status)
    : bar_(bar),
      size_(size),
      offset_(offset),
      mapped_(nullptr),
      barMapping_(nullptr),
      device_(device),
      memoryMappable_(1) {
  // An error brought in by the caller leaves both pointers null, so the destructor has nothing to
  // unmap and later accesses fail in usable().
  if (status.isFatal()) return;
  if (device_ != nullptr) barMapping_ = device_->mapBAR(bar_ & 0xFF, status, 0);
  // A null device also ends here, because barMapping_ still holds its initial null.
  if (barMapping_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    return;
  }
  mapped_ = static_cast<uint8_t*>(barMapping_) + offset_;
}

tIoAccessorMapped::~tIoAccessorMapped() {
  // Unmapping takes the pointer mapBAR() returned, not mapped_, which lies offset_ bytes further
  // on. A non-null mapping also proves that device_ is not null.
  if (barMapping_ != nullptr) device_->unmapBAR(barMapping_, 0);
}

// A window whose mapping failed is handed out anyway (the FPGA's child
// driver gets it): it fails every access instead of touching address 0.
bool tIoAccessorMapped::usable(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  if (mapped_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    return false;
  }
  return true;
}

uint64_t tIoAccessorMapped::read64(uint32_t offset, nVQKORAS100::tStatus& status) {
  // A skipped read returns all ones in its width. A register may hold that value too, so only the
  // status tells the two apart.
  if (!usable(status)) return ~0ull;
  return *reinterpret_cast<volatile uint64_t*>(at(offset));
}
uint32_t tIoAccessorMapped::read32(uint32_t offset, nVQKORAS100::tStatus& status) {
  if (!usable(status)) return 0xFFFFFFFFu;
  return nVQKIX100_memoryRead32(at(offset));
}
uint16_t tIoAccessorMapped::read16(uint32_t offset, nVQKORAS100::tStatus& status) {
  if (!usable(status)) return 0xFFFF;
  return nVQKIX100_memoryRead16(at(offset));
}
uint8_t tIoAccessorMapped::read8(uint32_t offset, nVQKORAS100::tStatus& status) {
  if (!usable(status)) return 0xFF;
  return nVQKIX100_memoryRead8(at(offset));
}
void tIoAccessorMapped::write64(uint32_t offset, uint64_t value, nVQKORAS100::tStatus& status) {
  if (!usable(status)) return;
  *reinterpret_cast<volatile uint64_t*>(at(offset)) = value;
}
void tIoAccessorMapped::write32(uint32_t offset, uint32_t value, nVQKORAS100::tStatus& status) {
  if (!usable(status)) return;
  nVQKIX100_memoryWrite32(at(offset), value);
}
void tIoAccessorMapped::write16(uint32_t offset, uint16_t value, nVQKORAS100::tStatus& status) {
  if (!usable(status)) return;
  nVQKIX100_memoryWrite16(at(offset), value);
}
void tIoAccessorMapped::write8(uint32_t offset, uint8_t value, nVQKORAS100::tStatus& status) {
  if (!usable(status)) return;
  nVQKIX100_memoryWrite8(at(offset), value);
}

uint64_t tIoAccessorMapped::getPhysicalAddress(nVQKORAS100::tStatus&) {
  // A PCI function has at most six BARs, so an index of 6 or more has no entry in memoryBars and
  // the bare offset is returned. Otherwise a BAR starting at 0xF0000000 with offset 0x2000 gives
  // 0xF0002000.
  if (device_ == nullptr || (bar_ & 0xFF) >= 6) return offset_;
  return device_->getPCIInfo().memoryBars[bar_ & 0xFF].start + offset_;
}

namespace {

uint64_t readElement(uint8_t* address, uint32_t width) {
  switch (width) {
    case 1: return nVQKIX100_memoryRead8(address);
    case 2: return nVQKIX100_memoryRead16(address);
    case 4: return nVQKIX100_memoryRead32(address);
    // The default case means width 8: blockWidth() has already turned away whatever is not 1, 2, 4
    // or 8.
    default: return *reinterpret_cast<volatile uint64_t*>(address);
  }
}

void writeElement(uint8_t* address, uint32_t width, uint64_t value) {
  switch (width) {
    case 1: nVQKIX100_memoryWrite8(address, static_cast<uint8_t>(value)); break;
    case 2: nVQKIX100_memoryWrite16(address, static_cast<uint16_t>(value)); break;
    case 4: nVQKIX100_memoryWrite32(address, static_cast<uint32_t>(value)); break;
    default: *reinterpret_cast<volatile uint64_t*>(address) = value; break;
  }
}

uint64_t loadElement(const uint8_t* p, uint32_t width) {
  uint64_t v = 0;
  // Copying bytes lets the caller's buffer have any alignment. The element lands in the low bytes
  // of v on a little-endian host, and the bytes above it stay zero.
  __builtin_memcpy(&v, p, width);
  return v;
}

void storeElement(uint8_t* p, uint32_t width, uint64_t v) { __builtin_memcpy(p, &v, width); }

bool validWidth(uint32_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }

}  // namespace

uint32_t tIoAccessorMapped::blockWidth(uint32_t count, uint32_t flags,
                                       nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  // The low four bits are the width in bytes: flags 0x14 mean 4-byte elements with an advancing
  // address.
  const uint32_t width = flags & nVQK9K_1_1::kBlockWidthMask;
  if (!validWidth(width)) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return 0;
  }
  // A bad width is an error even for an empty transfer. The count is tested before the mapping, so
  // an empty transfer with a good width reports nothing on a window that failed to map.
  return count == 0 || !usable(status) ? 0 : width;
}

void tIoAccessorMapped::readBlock(uint32_t offset, uint32_t count, void* buffer, uint32_t flags,
                                  nVQKORAS100::tStatus& status) {
  const uint32_t width = blockWidth(count, flags, status);
  if (width == 0) return;
  // Without the increment flag the device address stands still while the buffer still advances, as
  // draining a FIFO register needs. Three 2-byte elements from offset 0x10 are read at 0x10, 0x12
  // and 0x14 with the flag, and three times at 0x10 without it.
  const uint32_t step = (flags & nVQK9K_1_1::kBlockIncrement) != 0 ? width : 0;
  uint8_t* address = at(offset);
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < count; ++i, address += step, out += width) {
    storeElement(out, width, readElement(address, width));
  }
}

void tIoAccessorMapped::writeBlock(uint32_t offset, uint32_t count, const void* buffer,
                                   uint32_t flags, nVQKORAS100::tStatus& status) {
  const uint32_t width = blockWidth(count, flags, status);
  if (width == 0) return;
  const uint32_t step = (flags & nVQK9K_1_1::kBlockIncrement) != 0 ? width : 0;
  // The handshake applies to widths 1 and 2 only; wider elements are written plainly even when the
  // flag is set.
  const bool polling = (flags & nVQK9K_1_1::kBlockPollingWrite) != 0 && width <= 2;
  uint8_t* address = at(offset);
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (uint32_t i = 0; i < count; ++i, address += step, in += width) {
    const uint64_t element = loadElement(in, width);
    if (!polling) {
      writeElement(address, width, element);
      continue;
    }
    // This write goes to the start of the window, whatever offset the caller gave, and precedes
    // each polled element.
    writeElement(mapped_, width, 0xA0);
    writeElement(address, width, element);
    // The handshake has no end of its own: a device that never answers
    // would hold the caller forever, so it is bounded.
    nVQKORA000::tTimeout<nVQKORA000::tTimeWasterYield, nVQKORA000::tTimebasePrecise> deadline(
        kPollingWriteTimeoutMs, nVQKORA000::kMillisecond);
    for (;;) {
      // Expiry is sampled before the read, so a thread that was held off past the deadline still
      // gets one last look at the device before it reports a time-out.
      const bool expired = deadline.isExpired();
      // Only bit 7 has to match. For element 0x35, a read of 0xB5 differs by 0x80 and polling goes
      // on; a read of 0x35 differs by 0 and the element is done.
      if (((readElement(address, width) ^ element) & 0x80) == 0) break;
      if (expired) {
        VQ_SET_CODE(status, nVQKORA000::kStatusTimedOut);
        // Elements already written stay written, and the rest of the buffer is not sent.
        return;
      }
      nVQKIX200_yield();
    }
  }
}

}  // namespace nPci
}  // namespace nIoAccessor
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
