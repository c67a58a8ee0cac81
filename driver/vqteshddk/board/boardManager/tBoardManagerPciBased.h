// The two BAR windows of a board manager and its PCI device.
#pragma once
#include <stdint.h>

#include "vqteshddk/board/boardManager/iBoardManager.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorMapped.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nBoardManager {
namespace nPci {

// Holds the two mapped windows of a board manager, one onto the FPGA and one onto the bridge, and
// lends them out as accessors. The windows are members, so the pointers handed out are valid only
// while the manager lives, and releasing one does nothing. The getters ignore their status; a
// mapping failure shows up only in the constructor's status.
class tBoardManagerPciBased : public iBoardManager {
 public:
  using tIoAccessorMapped = nFunction::nIoAccessor::nPci::tIoAccessorMapped;

  tBoardManagerPciBased(nVQKORA000::tPCIDevice* device, uint8_t bridgeBar, uint64_t bridgeOffset,
                        uint64_t bridgeSize, uint8_t fpgaBar, uint64_t fpgaOffset,
                        uint64_t fpgaSize, nVQKORAS100::tStatus& status)
      : fpgaWindow_(device, fpgaBar, fpgaOffset, fpgaSize, status),
        bridgeWindow_(device, bridgeBar, bridgeOffset, bridgeSize, status),
        device_(device) {}

  nVQK9K_1_1::iIoAccessor* getFpgaAccessor(nVQKORAS100::tStatus&) override {
    return &fpgaWindow_;
  }
  void releaseFpgaAccessor(nVQK9K_1_1::iIoAccessor*) override {}
  nVQK9K_1_1::iIoAccessor* getBridgeAccessor(nVQKORAS100::tStatus&) override {
    return &bridgeWindow_;
  }
  void releaseBridgeAccessor(nVQK9K_1_1::iIoAccessor*) override {}

 protected:
  // Declared before bridgeWindow_, so it is constructed first and destroyed last; both
  // constructors report into the same status.
  tIoAccessorMapped fpgaWindow_;
  tIoAccessorMapped bridgeWindow_;
  nVQKORA000::tPCIDevice* device_;
};

}  // namespace nPci
}  // namespace nBoardManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
