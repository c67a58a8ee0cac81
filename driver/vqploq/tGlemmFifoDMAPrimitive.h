// What both directions of a bridge-DMA FIFO share: the buffer's link
// chain, the channel, the position and the counters of Wait and Grant.
#pragma once
#include <stdint.h>

#include "vqploq/tFifoPrimitiveWithState.h"
#include "vqteshddk/function/fifo/tDmaChannelGlemm.h"
#include "vqteshddk/function/fifo/tFpgaAccessorStrategy.h"
#include "vqteshddk/function/fifo/tGlemmDMALinkChain.h"
#include "vqteshddk/function/fifo/tGlemmDMARegisterInterfaces.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

using nVQTESHDDK_4_0::nFunction::nFifo::tDmaChannelGlemm;
using nVQTESHDDK_4_0::nFunction::nFifo::tFpgaAccessorStrategy;
using nVQTESHDDK_4_0::nFunction::nFifo::tGlemmDMALinkChain;

struct tFifoOptions {
  uint8_t resetOnStop;
  uint8_t reserved;
};

// Bytes of one element by element code (1-8); 0 for any other code.
uint32_t elementSizeOf(uint32_t elementCode);

// Hands bytes to a FIFO block's grant register and counts them in granted;
// -52005 for more than the register holds. False when nothing was granted.
bool grantToBlock(nVQTESHDDK_4_0::nFunction::nFifo::tGlemmDMARegisterInterfaces& registers,
                  uint64_t& granted, uint64_t bytes, nVQKORAS100::tStatus& status);

template <class tInterface>
class tGlemmFifoDMAPrimitive : public tFifoPrimitiveWithState<tInterface> {
 public:
  tGlemmFifoDMAPrimitive(tDmaChannelGlemm* channel, tFifoOptions options, uint32_t elementCode,
                         nVQKORAS100::tStatus& status);
  ~tGlemmFifoDMAPrimitive() override {}

  void Terminate(nVQKORAS100::tStatus& status) override;
  uint32_t getStride() override { return elementSize_; }
  bool isLittleEndian() override { return true; }
  bool requireContiguous() override { return false; }
  bool require32BitAddressable() override { return false; }
  uint32_t getMinAlignment() override;
  void setMaximumTransferSize(uint64_t bytes) override { chain_.setMaximumTransferSize(bytes); }
  void calculateBufferDimensions(uint64_t elements, uint64_t& elementsOut, uint64_t& bytesOut,
                                 nVQKORAS100::tStatus& status) override;
  void SetBuffer(iPageList* pageList, nVQKORAS100::tStatus& status) override;
  void Wait(uint64_t elements, uint32_t timeoutMs, uint64_t& position, uint64_t& acquired,
            uint64_t& available, nVQKORAS100::tStatus& status) override;
  void Grant(uint64_t elements, nVQKORAS100::tStatus& status) override;
  uint64_t ElementsBeforeEndOfBuffer(nVQKORAS100::tStatus& status) override;

  void DoReserve(nVQKORAS100::tStatus& status) override;
  void DoCommit(nVQKORAS100::tStatus& status) override;
  uint32_t DoArm(nVQKORAS100::tStatus& status) override;
  void DoDisarm(nVQKORAS100::tStatus& status) override;
  void DoUncommit(nVQKORAS100::tStatus& status) override;
  void DoUnreserve(nVQKORAS100::tStatus& status) override;

  virtual void waitForBytes(uint64_t bytes, uint32_t timeoutMs, nVQKORAS100::tStatus& status) = 0;
  virtual uint64_t getAvailableBytes(nVQKORAS100::tStatus& status) = 0;
  virtual void grantBytes(uint64_t bytes, nVQKORAS100::tStatus& status) = 0;
  virtual bool startTransfer(nVQKORAS100::tStatus& status) = 0;
  virtual void stopTransfer(nVQKORAS100::tStatus& status) = 0;

  // For tests and the manager: the counters as they stand.
  uint64_t getPosition() const { return position_; }
  uint64_t getOutstanding() const { return outstanding_; }
  const tGlemmDMALinkChain& getLinkChain() const { return chain_; }

 protected:
  uint64_t bufferSize() { return pageList_ != nullptr ? pageList_->getSize() : 0; }
  // The busy poll of waitForBytes: -50400 after the time-out, -50405 once
  // aborted.
  void pollForBytes(uint64_t bytes, uint32_t timeoutMs, nVQKORAS100::tStatus& status);

  tDmaChannelGlemm* channel_;
  iPageList* pageList_;
  tGlemmDMALinkChain chain_;
  tFifoOptions options_;
  uint64_t position_;
  uint64_t bytesBeforeEnd_;
  uint64_t outstanding_;
  uint32_t elementCode_;
  uint32_t elementSize_;
};

extern template class tGlemmFifoDMAPrimitive<iHostMemoryBasedFifoPrimitive>;

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
