/*
 * Hands out FIFOs that a subclass builds, and lists them so that only a listed one can be
 * destroyed. Creating a FIFO first makes sure the channel reservation exists, then checks the
 * channel against its count, and only then calls the subclass. Building and freeing go through the
 * virtual createDmaFifo and destroyDmaFifo, while this class owns just the reservation and the
 * list of pointers.
 */
#include "vqteshddk/board/fifoManager/tFifoManagerBase.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFifoManager {

tFifoManagerBase::tFifoManagerBase(nVQKORAS100::tStatus& status) : reservation_(nullptr) {
  mutex_.create(status);
}

// Subclass destructors have run by now, so channels that were given the reservation must be gone
// already. Listed FIFOs are not destroyed here, since the subclass part that could do it no longer
// exists.
tFifoManagerBase::~tFifoManagerBase() { delete reservation_; }

// The reservation cannot be made in the constructor, because the channel count comes from a pure
// virtual method that only a finished subclass can answer.
tChannelReservation* tFifoManagerBase::ensureReservation(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (!mutex_.isCreated()) {
    VQ_SET_CODE(status, nVQKORA000::kStatusOutOfMemory);
    return nullptr;
  }
  nVQKORA000::tRecursiveMutexGuard guard(mutex_);
  if (reservation_ != nullptr) return reservation_;
  const uint32_t count = getDmaChannelCount(status);
  tChannelReservation* made = new (VQ_NEW_ARGS(status)) tChannelReservation(count, status);
  if (status.isFatal()) {
    delete made;
    return nullptr;
  }
  // Stored only after everything succeeded, so a failed attempt leaves reservation_ null and the
  // next call tries again.
  reservation_ = made;
  return reservation_;
}

iFpgaFifo* tFifoManagerBase::createFifo(uint32_t channel, uint32_t p2, uint32_t direction,
                                        uint32_t registerBase, uint32_t p5, uint32_t elementCode,
                                        uint32_t p7, nVQKORAS100::tStatus& status) {
  tChannelReservation* reservation = ensureReservation(status);
  if (reservation == nullptr) return nullptr;
  if (channel >= reservation->getCount()) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return nullptr;
  }
  iFpgaFifo* fifo =
      createDmaFifo(channel, p2, direction, registerBase, p5, elementCode, p7, status);
  if (fifo == nullptr || status.isFatal()) return nullptr;
  // A FIFO that cannot be listed could not be found by destroyFifo later, so it is given back to
  // the subclass at once.
  fifos_.push_back(fifo, status);
  if (status.isFatal()) {
    destroyDmaFifo(fifo);
    return nullptr;
  }
  return fifo;
}

void tFifoManagerBase::destroyFifo(iFpgaFifo* fifo, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  // Without a reservation createFifo cannot have handed out a FIFO, so this is reported as a wrong
  // state, not as an unknown pointer.
  if (reservation_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusWrongState);
    return;
  }
  for (uint64_t i = 0; i < fifos_.size(); ++i) {
    if (fifos_[i] != fifo) continue;
    destroyDmaFifo(fifo);
    // Removing B from [A, B, C] leaves [A, C]. The order may change, so the loop ends here and
    // does not go on with shifted indices.
    removeEntryAt(fifos_, i);
    return;
  }
  VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
}

uint32_t tFifoManagerBase::getNumberOfChannels(nVQKORAS100::tStatus& status) {
  tChannelReservation* reservation = ensureReservation(status);
  return reservation != nullptr ? reservation->getCount() : 0;
}

}  // namespace nFifoManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
