// Bridge bring-up, the FPGA-programmed test and IOPort2 through the
// bridge's FPGA controller.
#pragma once
#include <stdint.h>

#include "vqteshddk/board/boardManager/tBoardManagerPciBased.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nBoardManager {
namespace nGlemm {
namespace nPci {
namespace nQrt5 {

class tBoardManagerQrt5Based : public nBoardManager::nPci::tBoardManagerPciBased,
                               public iQrt5Ports {
 public:
  tBoardManagerQrt5Based(nVQKORA000::tPCIDevice* device, uint8_t fpgaBar, uint64_t fpgaOffset,
                         uint64_t fpgaSize, nVQKORAS100::tStatus& status);

  void start(nVQKORAS100::tStatus& status) override;
  // Disables IOPort2 when the FPGA is configured.
  void stop(nVQKORAS100::tStatus& status) override;
  // Through the raw bridge window, so it answers after the gate closed.
  bool isFpgaProgrammed(nVQKORAS100::tStatus& status) override;
  void setBridgeWindow(uint64_t address, uint32_t code, nVQKORAS100::tStatus& status) override;
  void enableIOPort2(nVQKORAS100::tStatus& status) override;
  void disableIOPort2(nVQKORAS100::tStatus& status) override;
  void dummyReadFpga(nVQKORAS100::tStatus& status) override = 0;
};

}  // namespace nQrt5
}  // namespace nPci
}  // namespace nGlemm
}  // namespace nBoardManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
