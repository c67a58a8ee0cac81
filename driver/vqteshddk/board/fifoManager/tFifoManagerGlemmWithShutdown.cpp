/*
 * Puts a gated wrapper around each FIFO of the parent class and can stop them all together. Two
 * lists run side by side: the parent's collections know the inner FIFO, while gated_ and the base
 * class's list know the gated one that the caller holds. Creation, destruction, shutdown and
 * termination take shutdownMutex_, so the set of FIFOs cannot change while a shutdown walks it.
 * Shutdown talks to the inner FIFOs directly, because the gate is expected to be closed by then.
 */
#include "vqteshddk/board/fifoManager/tFifoManagerGlemmWithShutdown.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFifoManager {

tFifoManagerGlemmWithShutdown::tFifoManagerGlemmWithShutdown(
    nBoardManager::iBoardManager* boardManager, tIOGate* ioGate, nVQKORAS100::tStatus& status)
    : tFifoManagerGlemm(boardManager, status), gate_(ioGate) {
  if (status.isFatal()) return;
  if (gate_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  // Created only once the arguments are accepted. After a failed construction it does not exist,
  // and createDmaFifo then refuses to work.
  shutdownMutex_.create(status);
}

// The gated wrappers must go here, as the parent's destructor knows only the inner FIFOs. The loop
// ends because each call removes the last entry, and an entry can exist only if the mutex that
// destroyDmaFifo needs was created.
tFifoManagerGlemmWithShutdown::~tFifoManagerGlemmWithShutdown() {
  while (!gated_.empty()) destroyDmaFifo(gated_[gated_.size() - 1]);
  // The base class's list still holds pointers to the wrappers just deleted.
  forgetFifos();
}

iFpgaFifo* tFifoManagerGlemmWithShutdown::createDmaFifo(uint32_t channel, uint32_t p2,
                                                        uint32_t direction,
                                                        uint32_t registerBase, uint32_t p5,
                                                        uint32_t elementCode, uint32_t p7,
                                                        nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (!shutdownMutex_.isCreated()) {
    VQ_SET_CODE(status, nVQKORA000::kStatusOutOfMemory);
    return nullptr;
  }
  nVQKORA000::tRecursiveMutexGuard guard(shutdownMutex_);
  iFpgaFifo* inner = tFifoManagerGlemm::createDmaFifo(channel, p2, direction, registerBase, p5,
                                                      elementCode, p7, status);
  if (inner == nullptr) return nullptr;
  tGatedFifo* gated = new (VQ_NEW_ARGS(status)) tGatedFifo(inner, gate_);
  if (status.isNotFatal()) gated_.push_back(gated, status);
  if (status.isFatal()) {
    delete gated;
    // The call names the parent class because inner is not in gated_. The override would search
    // there, find nothing and leave the inner FIFO alive.
    tFifoManagerGlemm::destroyDmaFifo(inner);
    return nullptr;
  }
  return gated;
}

void tFifoManagerGlemmWithShutdown::destroyDmaFifo(iFpgaFifo* fifo) {
  if (!shutdownMutex_.isCreated()) return;
  nVQKORA000::tRecursiveMutexGuard guard(shutdownMutex_);
  for (uint64_t i = 0; i < gated_.size(); ++i) {
    if (gated_[i] != fifo) continue;
    // Fetched before the wrapper is deleted, as it is the only link from the caller's pointer to
    // the parent's collection.
    iFpgaFifo* inner = gated_[i]->getInner();
    delete gated_[i];
    removeEntryAt(gated_, i);
    tFifoManagerGlemm::destroyDmaFifo(inner);
    return;
  }
}

tDmaChannelGlemm* tFifoManagerGlemmWithShutdown::createDmaChannel(
    nVQK9K_1_1::iIoAccessor* bridgeAccessor, tChannelReservation* reservation, uint32_t channel,
    uint32_t direction, uint32_t elementCode, nVQKORAS100::tStatus& status) {
  tDmaChannelGlemm* made = tFifoManagerGlemm::createDmaChannel(bridgeAccessor, reservation,
                                                               channel, direction, elementCode,
                                                               status);
  // The parent's createDmaFifo reaches this override through the virtual call. Channels made
  // before setChannelStopAccess was called keep the value in force at that time, which is null at
  // first.
  if (made != nullptr) made->setStopAccess(channelStopAccess_);
  return made;
}

void tFifoManagerGlemmWithShutdown::shutdown(nVQKORAS100::tStatus& status) {
  if (!shutdownMutex_.isCreated()) return;
  nVQKORA000::tRecursiveMutexGuard guard(shutdownMutex_);
  // All FIFOs are aborted before the wait begins, since a call still blocked in one of them would
  // hold up the drain. Each abort has its own status, so one failure does not spare the rest.
  for (tGatedFifo* gated : gated_) {
    nVQKORAS100::tStatus aborted;
    gated->getInner()->abort(aborted);
    status.merge(aborted);
  }
  // Aborted waits leave at once; a call that entered before the gate
  // closed may still arm its channel until it leaves. The drain's time-out
  // is not the board's fault: it stays out of the status.
  if (gate_ != nullptr) {
    nVQKORAS100::tStatus drained;
    gate_->waitForIdle(drained);
  }
  for (tGatedFifo* gated : gated_) {
    // The channel is looked up by the inner FIFO, the only pointer the parent's collections know.
    tDmaPrimitiveObjectCollection* collection = findCollection(gated->getInner());
    if (collection == nullptr || collection->channel == nullptr) continue;
    nVQKORAS100::tStatus halted;
    collection->channel->halt(halted);
    status.merge(halted);
  }
}

// Terminates the inner FIFOs without draining the gate or halting channels. They stay listed and
// still have to be destroyed.
void tFifoManagerGlemmWithShutdown::terminateAll(nVQKORAS100::tStatus& status) {
  if (!shutdownMutex_.isCreated()) return;
  nVQKORA000::tRecursiveMutexGuard guard(shutdownMutex_);
  for (tGatedFifo* gated : gated_) {
    nVQKORAS100::tStatus terminated;
    gated->getInner()->terminate(terminated);
    status.merge(terminated);
  }
}

}  // namespace nFifoManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
