// The FIFO manager the board kit instantiates: every FIFO it hands out
// passes the device's gate, and on a fatal board status it shuts every
// FIFO down at once.
#pragma once
#include <stdint.h>

#include "vqploq/tFifoPrimitiveWrapperWithShutdown.h"
#include "vqteshddk/board/fifoManager/tFifoManagerGlemm.h"
#include "vqteshshared/tIOGate.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFifoManager {

using tGatedFifo = nVQPLOQ100::tFifoPrimitiveWrapperWithShutdown<iFpgaFifo>;

class tFifoManagerGlemmWithShutdown : public tFifoManagerGlemm {
 public:
  tFifoManagerGlemmWithShutdown(nBoardManager::iBoardManager* boardManager, tIOGate* ioGate,
                                nVQKORAS100::tStatus& status);
  // FIFOs still listed are stopped and destroyed.
  ~tFifoManagerGlemmWithShutdown() override;
  iFpgaFifo* createDmaFifo(uint32_t channel, uint32_t p2, uint32_t direction,
                           uint32_t registerBase, uint32_t p5, uint32_t elementCode, uint32_t p7,
                           nVQKORAS100::tStatus& status) override;
  void destroyDmaFifo(iFpgaFifo* fifo) override;
  // Every channel made from here on stops through this bridge window past
  // the gate (not owned; see tDmaChannelGlemm::setStopAccess).
  void setChannelStopAccess(nVQK9K_1_1::iIoAccessor* bridgePastGate) {
    channelStopAccess_ = bridgePastGate;
  }
  tDmaChannelGlemm* createDmaChannel(nVQK9K_1_1::iIoAccessor* bridgeAccessor,
                                     tChannelReservation* reservation, uint32_t channel,
                                     uint32_t direction, uint32_t elementCode,
                                     nVQKORAS100::tStatus& status) override;
  // Aborts every FIFO, waits (bounded by the gate's drain time-out) until
  // no FIFO call is inside the gate, then stops every bridge channel past
  // the gate, whatever the status already holds. The device closes the
  // gate first: a call still inside may have armed its channel, none can
  // arm one afterwards, so no channel moves data once this returns.
  virtual void shutdown(nVQKORAS100::tStatus& status);
  virtual void terminateAll(nVQKORAS100::tStatus& status);

 private:
  tIOGate* gate_;
  nVQK9K_1_1::iIoAccessor* channelStopAccess_ = nullptr;
  vqcofa::Vector<tGatedFifo*> gated_;
  nVQKORA000::tRecursiveMutex shutdownMutex_;
};

}  // namespace nFifoManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
