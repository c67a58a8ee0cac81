// Device to host: the FPGA FIFO fills the host buffer; the user waits for
// data, reads it and grants the space back.
#pragma once
#include <stdint.h>

#include "vqploq/tGlemmFifoDMAPrimitive.h"
#include "vqteshddk/function/fifo/tGlemmDMAChannelController.h"
#include "vqteshddk/function/fifo/tGlemmDMARegisterInterfaces.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

using nVQTESHDDK_4_0::nFunction::nFifo::tGlemmDMAChannelController;
using nVQTESHDDK_4_0::nFunction::nFifo::tGlemmDMARegisterInterfaces;

// Single-direction primitive with no one-pass mode. Starting and stopping go through controller_,
// while resets and grants use registers_ directly, so a change to the register sequence may have
// to consider both.
class tGlemmInputFifoDMAPrimitive : public tGlemmFifoDMAPrimitive<iHostMemoryBasedFifoPrimitive> {
 public:
  tGlemmInputFifoDMAPrimitive(tFpgaAccessorStrategy* accessor, tDmaChannelGlemm* channel,
                              uint32_t registerBase, tFifoOptions options, uint32_t elementCode,
                              nVQKORAS100::tStatus& status);
  ~tGlemmInputFifoDMAPrimitive() override;

  void Reset(nVQKORAS100::tStatus& status) override;
  bool prefer32BitAddressable() override { return true; }
  // Refuses the request for either value of enable, unless the status already holds an error,
  // which is then left as it is.
  void setContinuousDma(bool enable, nVQKORAS100::tStatus& status) override;

  void waitForBytes(uint64_t bytes, uint32_t timeoutMs, nVQKORAS100::tStatus& status) override;
  uint64_t getAvailableBytes(nVQKORAS100::tStatus& status) override;
  void grantBytes(uint64_t bytes, nVQKORAS100::tStatus& status) override;
  bool startTransfer(nVQKORAS100::tStatus& status) override;
  void stopTransfer(nVQKORAS100::tStatus& status) override;

 private:
  tGlemmDMARegisterInterfaces registers_;
  // Total granted since the last startTransfer, which zeroes it; getAvailableBytes subtracts it
  // from the channel's transfer count, so both must count from the same start.
  uint64_t granted_;
  tGlemmDMAChannelController controller_;
};

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
