/*
 * Adds the fixed block offsets to BAR0 and puts the results in address and size records; the
 * register port gets an address but no window.
 */
#include "source/registers/FpgaAddressMap.h"

namespace vqzorvikkbd {

// The windows take their addresses from the two arrays, which must stay declared before them: BAR0
// at 0xF0000000 puts the flash controller window at 0xF0080300.
FpgaAddressMap::FpgaAddressMap(uint64_t bar0)
    : mBlockAddresses{bar0 + kMainBlockOffset, bar0 + kJesdControlOffset, bar0 + kJesdDrpOffset,
                      bar0 + kFlashControllerOffset, bar0 + kRegisterPortOffset},
      mCpldAddresses{bar0 + kCpldOffset, bar0 + kCpldOffset},
      mWindows{{mBlockAddresses[0], kFpgaBlockSize}, {mBlockAddresses[1], kFpgaBlockSize},
               {mBlockAddresses[2], kFpgaBlockSize}, {mBlockAddresses[3], kFpgaBlockSize},
               {mCpldAddresses[0], kCpldSize},       {mCpldAddresses[1], kCpldSize}} {}

}  // namespace vqzorvikkbd
