// A register window of the board's BAR0 as the board kit reaches it.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQK9K_1_1 {

// Flags of readBlock/writeBlock.
enum : uint32_t {
  kBlockWidthMask = 0xF,
  kBlockIncrement = 0x10,     // the address advances by one element
  kBlockPollingWrite = 0x20,  // writeBlock of width 1 or 2: handshake per element
};

class iIoAccessor {
 public:
  virtual ~iIoAccessor() {}
  virtual void readBlock(uint32_t offset, uint32_t count, void* buffer, uint32_t flags,
                         nVQKORAS100::tStatus& status) = 0;
  virtual void writeBlock(uint32_t offset, uint32_t count, const void* buffer, uint32_t flags,
                          nVQKORAS100::tStatus& status) = 0;
  virtual uint64_t read64(uint32_t offset, nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t read32(uint32_t offset, nVQKORAS100::tStatus& status) = 0;
  virtual uint16_t read16(uint32_t offset, nVQKORAS100::tStatus& status) = 0;
  virtual uint8_t read8(uint32_t offset, nVQKORAS100::tStatus& status) = 0;
  virtual void write64(uint32_t offset, uint64_t value, nVQKORAS100::tStatus& status) = 0;
  virtual void write32(uint32_t offset, uint32_t value, nVQKORAS100::tStatus& status) = 0;
  virtual void write16(uint32_t offset, uint16_t value, nVQKORAS100::tStatus& status) = 0;
  virtual void write8(uint32_t offset, uint8_t value, nVQKORAS100::tStatus& status) = 0;
  virtual bool isMemoryMappable() = 0;
  virtual void* getMappedPointer(nVQKORAS100::tStatus& status) = 0;
  virtual uint64_t getPhysicalAddress(nVQKORAS100::tStatus& status) = 0;
  virtual uint64_t getWindowSize(nVQKORAS100::tStatus& status) = 0;
};

}  // namespace nVQK9K_1_1
}  // namespace vqzorvikkbd
