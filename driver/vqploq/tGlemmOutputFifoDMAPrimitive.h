// Host to device: the user waits for free space, writes it and grants it
// to the FPGA FIFO; optionally one pass over the buffer (continuous).
#pragma once
#include <stdint.h>

#include "vqploq/tGlemmFifoDMAPrimitive.h"
#include "vqteshddk/function/fifo/tGlemmDMARegisterInterfaces.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

using nVQTESHDDK_4_0::nFunction::nFifo::tGlemmDMARegisterInterfaces;

// Drives the register block and the channel itself, without a channel controller. The continuous
// flag changes the meaning of free space, so the methods that size, wait, grant and stop must
// agree on it.
class tGlemmOutputFifoDMAPrimitive
    : public tGlemmFifoDMAPrimitive<iHostMemoryBasedFifoPrimitive> {
 public:
  tGlemmOutputFifoDMAPrimitive(tFpgaAccessorStrategy* accessor, tDmaChannelGlemm* channel,
                               uint32_t registerBase, tFifoOptions options, uint32_t elementCode,
                               nVQKORAS100::tStatus& status);
  ~tGlemmOutputFifoDMAPrimitive() override;

  // Does nothing and reports nothing; in this class the block is reset only by stopTransfer, when
  // the options ask for it.
  void Reset(nVQKORAS100::tStatus&) override {}
  bool prefer32BitAddressable() override { return false; }
  void setContinuousDma(bool enable, nVQKORAS100::tStatus& status) override;
  // Depends on the mode, so setContinuousDma has to come first for a one-pass buffer to get its
  // exact size.
  void calculateBufferDimensions(uint64_t elements, uint64_t& elementsOut, uint64_t& bytesOut,
                                 nVQKORAS100::tStatus& status) override;

  void waitForBytes(uint64_t bytes, uint32_t timeoutMs, nVQKORAS100::tStatus& status) override;
  uint64_t getAvailableBytes(nVQKORAS100::tStatus& status) override;
  void grantBytes(uint64_t bytes, nVQKORAS100::tStatus& status) override;
  bool startTransfer(nVQKORAS100::tStatus& status) override;
  void stopTransfer(nVQKORAS100::tStatus& status) override;

  bool isContinuous() const { return continuous_ != 0; }

 private:
  tGlemmDMARegisterInterfaces registers_;
  // Running total since the last startTransfer, not a buffer offset: in the normal mode it may
  // grow beyond the buffer size.
  uint64_t granted_;
  uint8_t continuous_;
};

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
