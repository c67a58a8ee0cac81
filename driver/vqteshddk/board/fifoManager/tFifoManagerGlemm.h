// Builds each FIFO out of a bridge DMA channel, an FPGA accessor
// strategy, a DMA primitive and its wrappers; continuous DMA by channel.
#pragma once
#include <stdint.h>

#include "vqploq/tFifoPrimitiveWrapper.h"
#include "vqteshddk/board/boardManager/iBoardManager.h"
#include "vqteshddk/board/fifoManager/tFifoManagerBase.h"
#include "vqteshddk/function/fifo/tDmaChannelGlemm.h"
#include "vqteshddk/function/fifo/tFpgaAccessorStrategy.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFifoManager {

using nFunction::nFifo::tDmaChannelGlemm;
using nFunction::nFifo::tFpgaAccessorStrategy;
using nVQPLOQ100::tFifoPrimitiveWrapper;

class tFifoManagerGlemm : public tFifoManagerBase {
 public:
  // One per FIFO; owns all three.
  struct tDmaPrimitiveObjectCollection {
    tFifoPrimitiveWrapper* wrapper;
    tFpgaAccessorStrategy* strategy;
    tDmaChannelGlemm* channel;
  };

  tFifoManagerGlemm(nBoardManager::iBoardManager* boardManager, nVQKORAS100::tStatus& status);
  ~tFifoManagerGlemm() override;
  uint32_t getDmaChannelCount(nVQKORAS100::tStatus& status) override;
  iFpgaFifo* createDmaFifo(uint32_t channel, uint32_t p2, uint32_t direction,
                           uint32_t registerBase, uint32_t p5, uint32_t elementCode, uint32_t p7,
                           nVQKORAS100::tStatus& status) override;
  // A FIFO still reserved or further up is walked down first, so that no
  // channel keeps working on freed link memory.
  void destroyDmaFifo(iFpgaFifo* fifo) override;
  virtual void enableContinuousDma(uint32_t channel, nVQKORAS100::tStatus& status);
  virtual void disableContinuousDma(uint32_t channel, nVQKORAS100::tStatus& status);
  virtual tDmaChannelGlemm* createDmaChannel(nVQK9K_1_1::iIoAccessor* bridgeAccessor,
                                             tChannelReservation* reservation, uint32_t channel,
                                             uint32_t direction, uint32_t elementCode,
                                             nVQKORAS100::tStatus& status);

  uint64_t getCollectionCount() const { return collections_.size(); }

 protected:
  // The collection whose wrapper is fifo; null when none.
  tDmaPrimitiveObjectCollection* findCollection(iFpgaFifo* fifo);

 private:
  void setContinuous(uint32_t channel, bool enable, nVQKORAS100::tStatus& status);
  static void destroyCollection(tDmaPrimitiveObjectCollection* collection);

  vqcofa::Vector<tDmaPrimitiveObjectCollection*> collections_;
  nBoardManager::iBoardManager* boardManager_;
  nVQK9K_1_1::iIoAccessor* fpgaAccessor_;
  nVQK9K_1_1::iIoAccessor* bridgeAccessor_;
};

}  // namespace nFifoManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
