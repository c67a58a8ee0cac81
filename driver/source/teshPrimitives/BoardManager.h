// This board's manager: both BAR windows behind the device's gate, and the
// board's own IOPort2 sequences.
#pragma once
#include "source/teshPrimitives/iBoardDevice.h"
#include "vqteshddk/board/boardManager/tBoardManagerQrt5Based.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorWithShutdown.h"

namespace vqzorvikkbd {

class BoardManager
    : public nVQTESHDDK_4_0::nBoard::nBoardManager::nGlemm::nPci::nQrt5::tBoardManagerQrt5Based {
 public:
  static constexpr uint64_t kFpgaWindowOffset = 0x80000;
  static constexpr uint64_t kFpgaWindowSize = 0x80000;

  BoardManager(iBoardDevice* device, nVQKORAS100::tStatus& status);
  ~BoardManager() override;

  void stop(nVQKORAS100::tStatus&) override {}
  nVQK9K_1_1::iIoAccessor* getFpgaAccessor(nVQKORAS100::tStatus&) override {
    return &gatedFpga_;
  }
  nVQK9K_1_1::iIoAccessor* getBridgeAccessor(nVQKORAS100::tStatus&) override {
    return &gatedBridge_;
  }
  // The bridge window without the gate: for what must still reach the
  // board after a fatal board status closed it (stopping DMA channels,
  // un-programming the FPGA). Never the FPGA window.
  nVQK9K_1_1::iIoAccessor* getBridgeAccessorPastGate() { return &bridgeWindow_; }
  void enableIOPort2(nVQKORAS100::tStatus& status) override;
  void disableIOPort2(nVQKORAS100::tStatus& status) override;
  void dummyReadFpga(nVQKORAS100::tStatus& status) override;

 private:
  using tGated = nVQTESHDDK_4_0::nFunction::nIoAccessor::tIoAccessorWithShutdown<tIoAccessorMapped>;

  nVQTESHDDK_4_0::tIOGate* gate_;
  tGated gatedBridge_;
  tGated gatedFpga_;
};

}  // namespace vqzorvikkbd
