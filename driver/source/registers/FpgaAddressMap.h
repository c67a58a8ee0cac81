// Where the FPGA's register blocks and the CPLD window lie in BAR0, and the
// window records the memory-mapped maps are built over.
#pragma once
#include <stdint.h>

#include "pixki/RegisterWindow.h"

namespace vqzorvikkbd {

class FpgaAddressMap {
 public:
  enum : uint64_t {
    kMainBlockOffset = 0x80000,
    kJesdControlOffset = 0x80100,
    kJesdDrpOffset = 0x80200,
    kFlashControllerOffset = 0x80300,
    kFpgaBlockSize = 0x100,
    kCpldOffset = 0x81000,
    kCpldSize = 0x1000,
    kRegisterPortOffset = 0x82000,
  };

  explicit FpgaAddressMap(uint64_t bar0);

  // The six window records: four FPGA blocks, then the two CPLD windows.
  pix::RegisterWindow* getRegisterWindows() { return mWindows; }
  pix::RegisterWindow* getLargeWindows() { return mWindows + 4; }
  uint64_t getRegisterPortAddress() const { return mBlockAddresses[4]; }

 private:
  uint64_t mBlockAddresses[5];
  uint64_t mCpldAddresses[2];
  pix::RegisterWindow mWindows[6];
};

}  // namespace vqzorvikkbd
