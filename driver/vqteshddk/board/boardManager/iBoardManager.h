// The board kit's view of the bridge and its FPGA controller.
#pragma once
#include <stdint.h>

#include "vqteshddk/function/ioAccessor/iIoAccessor.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nBoardManager {

class iBoardManager {
 public:
  virtual ~iBoardManager() {}
  virtual void start(nVQKORAS100::tStatus& status) = 0;
  virtual void stop(nVQKORAS100::tStatus& status) = 0;
  virtual bool isFpgaProgrammed(nVQKORAS100::tStatus& status) = 0;
  virtual nVQK9K_1_1::iIoAccessor* getFpgaAccessor(nVQKORAS100::tStatus& status) = 0;
  virtual void releaseFpgaAccessor(nVQK9K_1_1::iIoAccessor* accessor) = 0;
  virtual nVQK9K_1_1::iIoAccessor* getBridgeAccessor(nVQKORAS100::tStatus& status) = 0;
  virtual void releaseBridgeAccessor(nVQK9K_1_1::iIoAccessor* accessor) = 0;
  virtual void setBridgeWindow(uint64_t address, uint32_t code, nVQKORAS100::tStatus& status) = 0;
  virtual void enableIOPort2(nVQKORAS100::tStatus& status) = 0;
  virtual void disableIOPort2(nVQKORAS100::tStatus& status) = 0;
  virtual void dummyReadFpga(nVQKORAS100::tStatus& status) = 0;
};

// The controller's port operations, offered as a second interface.
class iQrt5Ports {
 public:
  virtual ~iQrt5Ports() {}
  virtual void dummyReadFpga(nVQKORAS100::tStatus& status) = 0;
  virtual void enableIOPort2(nVQKORAS100::tStatus& status) = 0;
  virtual void disableIOPort2(nVQKORAS100::tStatus& status) = 0;
};

}  // namespace nBoardManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
