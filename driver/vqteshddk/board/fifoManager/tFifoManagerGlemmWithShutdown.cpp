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
  shutdownMutex_.create(status);
}

tFifoManagerGlemmWithShutdown::~tFifoManagerGlemmWithShutdown() {
  while (!gated_.empty()) destroyDmaFifo(gated_[gated_.size() - 1]);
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
    iFpgaFifo* inner = gated_[i]->getInner();
    delete gated_[i];
    removeEntryAt(gated_, i);
    tFifoManagerGlemm::destroyDmaFifo(inner);
    return;
  }
}

void tFifoManagerGlemmWithShutdown::shutdown(nVQKORAS100::tStatus& status) {
  if (!shutdownMutex_.isCreated()) return;
  nVQKORA000::tRecursiveMutexGuard guard(shutdownMutex_);
  for (tGatedFifo* gated : gated_) {
    iFpgaFifo* inner = gated->getInner();
    nVQKORAS100::tStatus aborted;
    inner->abort(aborted);
    status.merge(aborted);
    tDmaPrimitiveObjectCollection* collection = findCollection(inner);
    if (collection == nullptr || collection->channel == nullptr) continue;
    nVQKORAS100::tStatus halted;
    collection->channel->halt(halted);
    status.merge(halted);
  }
}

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
