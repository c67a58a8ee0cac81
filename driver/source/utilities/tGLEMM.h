// The bridge's own address space as the driver reads it: directly in BAR0
// or through the bridge's register window (0xC0/0xE0), and the walk of
// its capability list.
#pragma once
#include <stdint.h>

#include "vqteshddk/function/ioAccessor/iIoAccessor.h"

namespace vqzorvikkbd {

class tGLEMM {
 public:
  enum tMode : uint32_t { kDirect = 1, kWindow = 4 };
  // A list longer than this is taken for a cycle.
  static constexpr uint32_t kMaxCapabilities = 256;

  explicit tGLEMM(nVQK9K_1_1::iIoAccessor* bar0);
  // Leaves window mode when still in it.
  ~tGLEMM();

  void enterWindowMode(nVQKORAS100::tStatus& status);
  // Puts the saved 0xC0 and 0xE0 back.
  void leaveWindowMode(nVQKORAS100::tStatus& status);
  uint32_t read32(uint32_t address, nVQKORAS100::tStatus& status);
  uint16_t read16(uint32_t address, nVQKORAS100::tStatus& status);
  uint8_t read8(uint32_t address, nVQKORAS100::tStatus& status);
  // A bridge address read directly in BAR0 (-52005, no read, outside it).
  uint32_t readDirect(uint32_t address, uint32_t width, nVQKORAS100::tStatus& status);

  // First capability's offset (-52002 when there is no list).
  uint32_t firstCapability(nVQKORAS100::tStatus& status);
  // The capability after the one at `offset` (0 at the end; -52018 for
  // next-pointer kind 3).
  uint32_t nextCapability(uint32_t offset, nVQKORAS100::tStatus& status);

  nVQK9K_1_1::iIoAccessor* getBar0() const { return bar0_; }

 private:
  uint32_t windowOffsetOf(uint32_t address, nVQKORAS100::tStatus& status);

  nVQK9K_1_1::iIoAccessor* bar0_;
  uint32_t mode_;
  uint32_t savedControl_;
  uint32_t savedPage_;
  uint32_t windowOffset_;
  uint32_t currentPage_;
  uint32_t pageMask_;
  uint32_t firstCapability_;
};

// A capability reader: the ID it looks for, where it was found, and what
// it reads there.
class tCapabilityReader {
 public:
  tCapabilityReader() : offset_(0) {}
  virtual ~tCapabilityReader() {}
  virtual uint32_t getID() const = 0;
  virtual void readCapability(tGLEMM& bridge, uint32_t offset, nVQKORAS100::tStatus& status) = 0;
  uint32_t getOffset() const { return offset_; }
  void setOffset(uint32_t offset) { offset_ = offset; }

 private:
  uint32_t offset_;
};

// Walks the list in window mode from the reader's last find (or the start)
// to the next capability with its ID; -52006 when none; restores the
// window registers in every case.
void findCapability(nVQK9K_1_1::iIoAccessor* bar0, tCapabilityReader& reader,
                    nVQKORAS100::tStatus& status);

}  // namespace vqzorvikkbd
