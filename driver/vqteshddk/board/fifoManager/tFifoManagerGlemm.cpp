/*
 * Assembles each FIFO from an accessor strategy, a bridge DMA channel and a primitive, and keeps
 * the parts together in one collection. The wrapper pointer returned to the caller is also the key
 * by which the collection is found again for destruction. Both accessors are borrowed from the
 * board manager for the life of this object and shared by all FIFOs. Channels also use the
 * reservation of the base class, so createFifo, which makes it first, is the normal way in.
 */
#include "vqteshddk/board/fifoManager/tFifoManagerGlemm.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"
#include "vqploq/tGlemmInputFifoDMAPrimitive.h"
#include "vqploq/tGlemmOutputFifoDMAPrimitive.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"
#include "vqteshddk/base/glemm/glemmBridge.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFifoManager {

using nVQPLOQ100::iHostMemoryBasedFifoPrimitive;
using nVQPLOQ100::tFifoOptions;
using nVQPLOQ100::tGlemmInputFifoDMAPrimitive;
using nVQPLOQ100::tGlemmOutputFifoDMAPrimitive;

tFifoManagerGlemm::tFifoManagerGlemm(nBoardManager::iBoardManager* boardManager,
                                     nVQKORAS100::tStatus& status)
    : tFifoManagerBase(status),
      boardManager_(boardManager),
      fpgaAccessor_(nullptr),
      bridgeAccessor_(nullptr) {
  if (status.isFatal()) return;
  if (boardManager_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  fpgaAccessor_ = boardManager_->getFpgaAccessor(status);
  bridgeAccessor_ = boardManager_->getBridgeAccessor(status);
}

// Also takes a half-built collection, whose missing parts are null. The wrapper goes first because
// its primitive was built on the channel and the strategy, which must outlive it.
void tFifoManagerGlemm::destroyCollection(tDmaPrimitiveObjectCollection* collection) {
  if (collection->wrapper != nullptr && collection->wrapper->getState() >= 2) {
    // The result of the stop is dropped, since the parts are freed whether or not it succeeded.
    nVQKORAS100::tStatus scratch;
    collection->wrapper->stop(scratch);
  }
  delete collection->wrapper;
  delete collection->channel;
  delete collection->strategy;
  delete collection;
}

tFifoManagerGlemm::~tFifoManagerGlemm() {
  // The collections go before the accessors are released, because their strategies and channels
  // were built on those accessors.
  for (tDmaPrimitiveObjectCollection* collection : collections_) destroyCollection(collection);
  collections_.clear();
  if (boardManager_ != nullptr) {
    if (fpgaAccessor_ != nullptr) boardManager_->releaseFpgaAccessor(fpgaAccessor_);
    if (bridgeAccessor_ != nullptr) boardManager_->releaseBridgeAccessor(bridgeAccessor_);
  }
}

uint32_t tFifoManagerGlemm::getDmaChannelCount(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  const uint32_t count = nGlemm::getDmaChannelCount(bridgeAccessor_, status);
  return status.isFatal() ? 0 : count;
}

// A virtual step of its own, so that a subclass can prepare the channel before a primitive is
// built on it.
tDmaChannelGlemm* tFifoManagerGlemm::createDmaChannel(nVQK9K_1_1::iIoAccessor* bridgeAccessor,
                                                      tChannelReservation* reservation,
                                                      uint32_t channel, uint32_t direction,
                                                      uint32_t elementCode,
                                                      nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  tDmaChannelGlemm* made = new (VQ_NEW_ARGS(status))
      tDmaChannelGlemm(bridgeAccessor, reservation, channel, direction, elementCode, status);
  if (status.isFatal()) {
    delete made;
    return nullptr;
  }
  return made;
}

iFpgaFifo* tFifoManagerGlemm::createDmaFifo(uint32_t channel, uint32_t, uint32_t direction,
                                            uint32_t registerBase, uint32_t, uint32_t elementCode,
                                            uint32_t, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  // All three pointers start null and each later step runs only while the status is not fatal, so
  // destroyCollection can undo the work from whichever step failed.
  tDmaPrimitiveObjectCollection* collection =
      new (VQ_NEW_ARGS(status)) tDmaPrimitiveObjectCollection{nullptr, nullptr, nullptr};
  if (collection == nullptr) return nullptr;
  if (status.isNotFatal()) {
    collection->strategy =
        new (VQ_NEW_ARGS(status)) tFpgaAccessorStrategy(fpgaAccessor_, status);
  }
  if (status.isNotFatal()) {
    collection->channel = createDmaChannel(bridgeAccessor_, reservation_, channel, direction,
                                           elementCode, status);
  }
  const tFifoOptions options = {1, 0};
  iHostMemoryBasedFifoPrimitive* primitive = nullptr;
  if (status.isNotFatal()) {
    // Any direction other than kHostToDevice yields an input FIFO.
    if (direction == tDmaChannelGlemm::kHostToDevice) {
      primitive = new (VQ_NEW_ARGS(status)) tGlemmOutputFifoDMAPrimitive(
          collection->strategy, collection->channel, registerBase, options, elementCode, status);
    } else {
      primitive = new (VQ_NEW_ARGS(status)) tGlemmInputFifoDMAPrimitive(
          collection->strategy, collection->channel, registerBase, options, elementCode, status);
    }
    // The collection has no slot for the primitive, so until a wrapper takes it over it must be
    // deleted by hand.
    if (status.isFatal()) {
      delete primitive;
      primitive = nullptr;
    }
  }
  if (status.isNotFatal()) {
    // From here the wrapper answers for the primitive. If the wrapper could not be allocated,
    // nobody else would free the primitive.
    collection->wrapper = new (VQ_NEW_ARGS(status)) tFifoPrimitiveWrapper(primitive);
    if (collection->wrapper == nullptr) delete primitive;
  }
  // Listed last, so collections_ holds only complete collections and the other methods can use
  // wrapper and channel without a null check.
  if (status.isNotFatal()) collections_.push_back(collection, status);
  if (status.isFatal()) {
    destroyCollection(collection);
    return nullptr;
  }
  return collection->wrapper;
}

tFifoManagerGlemm::tDmaPrimitiveObjectCollection* tFifoManagerGlemm::findCollection(
    iFpgaFifo* fifo) {
  for (tDmaPrimitiveObjectCollection* collection : collections_) {
    if (collection->wrapper == fifo) return collection;
  }
  return nullptr;
}

// A pointer that matches no wrapper is ignored. The entry is removed right after its collection is
// freed, so the list keeps no dangling pointer.
void tFifoManagerGlemm::destroyDmaFifo(iFpgaFifo* fifo) {
  for (uint64_t i = 0; i < collections_.size(); ++i) {
    if (collections_[i]->wrapper != fifo) continue;
    destroyCollection(collections_[i]);
    removeEntryAt(collections_, i);
    return;
  }
}

void tFifoManagerGlemm::setContinuous(uint32_t channel, bool enable,
                                      nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  for (tDmaPrimitiveObjectCollection* collection : collections_) {
    // Errors from asking for the number stay out of the caller's status, so that one channel
    // cannot spoil the search for another.
    nVQKORAS100::tStatus ignored;
    if (collection->channel->getChannelNumber(ignored) != channel) continue;
    collection->wrapper->setContinuousDma(enable, status);
    return;
  }
  // Reached also for a channel the bridge does have but for which no FIFO exists at the moment.
  VQ_SET_CODE(status, kStatusNoSuchChannel);
}

void tFifoManagerGlemm::enableContinuousDma(uint32_t channel, nVQKORAS100::tStatus& status) {
  setContinuous(channel, true, status);
}

void tFifoManagerGlemm::disableContinuousDma(uint32_t channel, nVQKORAS100::tStatus& status) {
  setContinuous(channel, false, status);
}

}  // namespace nFifoManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
