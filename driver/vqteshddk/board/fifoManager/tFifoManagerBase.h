// The FIFOs handed out, the channel reservation made on first need, and
// the generic create and destroy operations. The slot order is shared
// with the FPGA's child driver: do not reorder.
#pragma once
#include <stdint.h>

#include "vqcofa/Vector.h"
#include "vqkora/status/tStatus.h"
#include "vqkora/synchronization/tMutex.h"
#include "vqploq/iFpgaFifo.h"
#include "vqteshddk/board/fifoManager/tChannelReservation.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFifoManager {

using nVQPLOQ100::iFpgaFifo;

class tFifoManagerBase {
 public:
  explicit tFifoManagerBase(nVQKORAS100::tStatus& status);
  virtual ~tFifoManagerBase();
  virtual void emptyOperation() {}
  // p2, p5 and p7 play no part in a bridge DMA FIFO.
  virtual iFpgaFifo* createFifo(uint32_t channel, uint32_t p2, uint32_t direction,
                                uint32_t registerBase, uint32_t p5, uint32_t elementCode,
                                uint32_t p7, nVQKORAS100::tStatus& status);
  virtual void destroyFifo(iFpgaFifo* fifo, nVQKORAS100::tStatus& status);
  virtual uint32_t getNumberOfChannels(nVQKORAS100::tStatus& status);
  virtual uint32_t getDmaChannelCount(nVQKORAS100::tStatus& status) = 0;
  virtual iFpgaFifo* createDmaFifo(uint32_t channel, uint32_t p2, uint32_t direction,
                                   uint32_t registerBase, uint32_t p5, uint32_t elementCode,
                                   uint32_t p7, nVQKORAS100::tStatus& status) = 0;
  virtual void destroyDmaFifo(iFpgaFifo* fifo) = 0;

  uint64_t getFifoCount() const { return fifos_.size(); }

 protected:
  // The reservation, made on first need with the bridge's channel count;
  // null on error.
  tChannelReservation* ensureReservation(nVQKORAS100::tStatus& status);
  // Drops every listed FIFO without destroying it (a subclass already did).
  void forgetFifos() { fifos_.clear(); }

  tChannelReservation* reservation_;
  vqcofa::Vector<iFpgaFifo*> fifos_;
  nVQKORA000::tRecursiveMutex mutex_;
};

// Removes entry i of a vector; the last entry takes its place.
template <class T>
void removeEntryAt(vqcofa::Vector<T>& vector, uint64_t i) {
  vector[i] = vector[vector.size() - 1];
  vector.pop_back();
}

}  // namespace nFifoManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
