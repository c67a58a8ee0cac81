// 32-bit memory-mapped reads and writes in one block of BAR0: the accessor
// of the register port's own map. Offsets are not checked against the size
// and no access passes the board kit's I/O gate.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqregport {

class PCIRegisterAccessor {
 public:
  PCIRegisterAccessor(uint64_t mappedBase, uint64_t size)
      : mMappedBase(mappedBase), mSize(size) {}

  // One read of base + offset; 0 and no access when the status holds an error.
  virtual uint32_t read32(uint64_t offset, nVQKORAS100::tStatus& status);
  // One write of the value's low 32 bits at base + offset; nothing when the
  // status holds an error.
  virtual void write32(uint64_t offset, uint64_t value, nVQKORAS100::tStatus& status);
  virtual ~PCIRegisterAccessor();

  // The register access a generated map makes: the 32-bit operations.
  uint32_t read(uint32_t offset, nVQKORAS100::tStatus& status) { return read32(offset, status); }
  void write(uint32_t offset, uint32_t value, nVQKORAS100::tStatus& status) {
    write32(offset, value, status);
  }

  uint64_t getMappedBase() const { return mMappedBase; }
  uint64_t getSize() const { return mSize; }

 private:
  uint64_t mMappedBase;
  uint64_t mSize;
};

}  // namespace vqregport
