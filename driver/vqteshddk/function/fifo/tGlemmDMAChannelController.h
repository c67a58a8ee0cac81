// Starts and stops a device-to-host FIFO's pair of bridge channel and
// FIFO register block.
#pragma once
#include <stdint.h>

#include "vqteshddk/function/fifo/tDmaChannelGlemm.h"
#include "vqteshddk/function/fifo/tGlemmDMARegisterInterfaces.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nFifo {

class tGlemmDMAChannelController {
 public:
  tGlemmDMAChannelController(tFpgaAccessorStrategy* accessor, tDmaChannelGlemm* channel,
                             uint32_t registerBase, uint32_t resetOnStop,
                             nVQKORAS100::tStatus& status);
  ~tGlemmDMAChannelController() {}
  void start(uint32_t bufferBytes, nVQKORAS100::tStatus& status);
  // Runs even after an earlier error; its own result is merged.
  void stop(nVQKORAS100::tStatus& status);

 private:
  tGlemmDMARegisterInterfaces registers_;
  tDmaChannelGlemm* channel_;
  uint32_t resetOnStop_;
};

}  // namespace nFifo
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
