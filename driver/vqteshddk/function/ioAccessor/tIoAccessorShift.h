// A view of another accessor moved by a fixed offset (one DMA channel's
// register window inside the bridge window).
#pragma once
#include <stdint.h>

#include "vqteshddk/function/ioAccessor/iIoAccessor.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nIoAccessor {

// Adds offset_ to the register offset of each access and hands the call to the inner accessor,
// whose checks, status codes and failure values reach the caller unchanged. The view keeps no
// status or mapping of its own, so several views can share one inner accessor.
class tIoAccessorShift : public nVQK9K_1_1::iIoAccessor {
 public:
  // The inner accessor is borrowed: it is not deleted here and must outlive the view.
  tIoAccessorShift(nVQK9K_1_1::iIoAccessor* inner, uint32_t offset, uint64_t size)
      : offset_(offset), size_(size), inner_(inner) {}

  void readBlock(uint32_t offset, uint32_t count, void* buffer, uint32_t flags,
                 nVQKORAS100::tStatus& status) override {
    // Only the starting offset moves. With offset_ 0x1000, a block at 0x20 starts at 0x1020 in the
    // inner window, and the inner accessor does any stepping between elements from there.
    inner_->readBlock(offset + offset_, count, buffer, flags, status);
  }
  void writeBlock(uint32_t offset, uint32_t count, const void* buffer, uint32_t flags,
                  nVQKORAS100::tStatus& status) override {
    inner_->writeBlock(offset + offset_, count, buffer, flags, status);
  }
  uint64_t read64(uint32_t offset, nVQKORAS100::tStatus& status) override {
    // Offsets add up when views are nested: a shift of 0x100 over a shift of 0x1000 takes register
    // 0x8 to 0x1108.
    return inner_->read64(offset + offset_, status);
  }
  uint32_t read32(uint32_t offset, nVQKORAS100::tStatus& status) override {
    return inner_->read32(offset + offset_, status);
  }
  uint16_t read16(uint32_t offset, nVQKORAS100::tStatus& status) override {
    return inner_->read16(offset + offset_, status);
  }
  uint8_t read8(uint32_t offset, nVQKORAS100::tStatus& status) override {
    return inner_->read8(offset + offset_, status);
  }
  void write64(uint32_t offset, uint64_t value, nVQKORAS100::tStatus& status) override {
    inner_->write64(offset + offset_, value, status);
  }
  void write32(uint32_t offset, uint32_t value, nVQKORAS100::tStatus& status) override {
    inner_->write32(offset + offset_, value, status);
  }
  void write16(uint32_t offset, uint16_t value, nVQKORAS100::tStatus& status) override {
    inner_->write16(offset + offset_, value, status);
  }
  void write8(uint32_t offset, uint8_t value, nVQKORAS100::tStatus& status) override {
    inner_->write8(offset + offset_, value, status);
  }
  bool isMemoryMappable() override { return inner_->isMemoryMappable(); }
  void* getMappedPointer(nVQKORAS100::tStatus& status) override {
    return static_cast<uint8_t*>(inner_->getMappedPointer(status)) + offset_;
  }
  uint64_t getPhysicalAddress(nVQKORAS100::tStatus& status) override {
    // The inner address already includes the inner window's own place in the BAR, so only this
    // view's shift is added.
    return inner_->getPhysicalAddress(status) + offset_;
  }
  // The size given at construction, not the inner window's. It serves this query alone and takes
  // no part in the accesses.
  uint64_t getWindowSize(nVQKORAS100::tStatus&) override { return size_; }

 private:
  uint32_t offset_;
  uint64_t size_;
  nVQK9K_1_1::iIoAccessor* inner_;
};

}  // namespace nIoAccessor
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
