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
  // Aborts every FIFO and stops its bridge channel, past the gate and
  // whatever the status already holds: afterwards no channel moves data.
  virtual void shutdown(nVQKORAS100::tStatus& status);
  virtual void terminateAll(nVQKORAS100::tStatus& status);

 private:
  tIOGate* gate_;
  vqcofa::Vector<tGatedFifo*> gated_;
  nVQKORA000::tRecursiveMutex shutdownMutex_;
};

}  // namespace nFifoManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
