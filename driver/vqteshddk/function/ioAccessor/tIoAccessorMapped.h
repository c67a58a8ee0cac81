// One window of a PCI BAR, mapped when constructed.
#pragma once
#include <stdint.h>

#include "vqkora/pci/tPCIDevice.h"
#include "vqteshddk/function/ioAccessor/iIoAccessor.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nIoAccessor {
namespace nPci {

class tIoAccessorMapped : public nVQK9K_1_1::iIoAccessor {
 public:
  // A polling write gives up on an element after this long (-52007).
  static constexpr uint32_t kPollingWriteTimeoutMs = 1000;

  tIoAccessorMapped(nVQKORA000::tPCIDevice* device, uint8_t bar, uint64_t offset, uint64_t size,
                    nVQKORAS100::tStatus& status);
  ~tIoAccessorMapped() override;

  void readBlock(uint32_t offset, uint32_t count, void* buffer, uint32_t flags,
                 nVQKORAS100::tStatus& status) override;
  void writeBlock(uint32_t offset, uint32_t count, const void* buffer, uint32_t flags,
                  nVQKORAS100::tStatus& status) override;
  uint64_t read64(uint32_t offset, nVQKORAS100::tStatus& status) override;
  uint32_t read32(uint32_t offset, nVQKORAS100::tStatus& status) override;
  uint16_t read16(uint32_t offset, nVQKORAS100::tStatus& status) override;
  uint8_t read8(uint32_t offset, nVQKORAS100::tStatus& status) override;
  void write64(uint32_t offset, uint64_t value, nVQKORAS100::tStatus& status) override;
  void write32(uint32_t offset, uint32_t value, nVQKORAS100::tStatus& status) override;
  void write16(uint32_t offset, uint16_t value, nVQKORAS100::tStatus& status) override;
  void write8(uint32_t offset, uint8_t value, nVQKORAS100::tStatus& status) override;
  bool isMemoryMappable() override { return memoryMappable_ != 0; }
  void* getMappedPointer(nVQKORAS100::tStatus&) override { return mapped_; }
  uint64_t getPhysicalAddress(nVQKORAS100::tStatus& status) override;
  uint64_t getWindowSize(nVQKORAS100::tStatus&) override { return size_; }
  virtual void setMemoryMappable(uint8_t flag) { memoryMappable_ = flag; }

 private:
  // Null when the mapping failed: the accessor then never touches memory.
  uint8_t* at(uint32_t offset) const { return mapped_ + offset; }
  bool usable(nVQKORAS100::tStatus& status);
  // The element width of a block transfer, or 0 when nothing is to be
  // transferred (an error, a bad width: -52005, no elements).
  uint32_t blockWidth(uint32_t count, uint32_t flags, nVQKORAS100::tStatus& status);

  uint32_t bar_;
  uint64_t size_;
  uint64_t offset_;
  uint8_t* mapped_;
  void* barMapping_;
  nVQKORA000::tPCIDevice* device_;
  uint8_t memoryMappable_;
};

}  // namespace nPci
}  // namespace nIoAccessor
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
