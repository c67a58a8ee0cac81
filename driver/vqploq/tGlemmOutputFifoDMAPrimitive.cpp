/*
 * Sends host data to the FPGA FIFO by tracking how much buffer space is free. In the normal mode
 * space returns as the channel transfers bytes; in continuous mode the buffer is used once, so
 * free space only shrinks until the last grant finishes the pass. The mode is a flag that buffer
 * sizing, waiting, granting and stopping all consult, so it has to be chosen before the buffer is
 * sized. Unlike the input direction, start and stop drive the registers and the channel directly.
 */
#include "vqploq/tGlemmOutputFifoDMAPrimitive.h"

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

tGlemmOutputFifoDMAPrimitive::tGlemmOutputFifoDMAPrimitive(tFpgaAccessorStrategy* accessor,
                                                           tDmaChannelGlemm* channel,
                                                           uint32_t registerBase,
                                                           tFifoOptions options,
                                                           uint32_t elementCode,
                                                           nVQKORAS100::tStatus& status)
    : tGlemmFifoDMAPrimitive(channel, options, elementCode, status),
      registers_(registerBase, accessor, status),
      granted_(0),
      continuous_(0) {}

tGlemmOutputFifoDMAPrimitive::~tGlemmOutputFifoDMAPrimitive() {}

void tGlemmOutputFifoDMAPrimitive::setContinuousDma(bool enable, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  continuous_ = enable ? 1 : 0;
}

void tGlemmOutputFifoDMAPrimitive::calculateBufferDimensions(uint64_t elements,
                                                             uint64_t& elementsOut,
                                                             uint64_t& bytesOut,
                                                             nVQKORAS100::tStatus& status) {
  // The base class's result stands in the normal mode. One pass needs exactly the requested size,
  // because finishing depends on the grants reaching the end of the buffer: 1000 elements of 4
  // bytes give 1000 elements and 4000 bytes, with no rounding.
  tGlemmFifoDMAPrimitive::calculateBufferDimensions(elements, elementsOut, bytesOut, status);
  if (status.isFatal() || continuous_ == 0) return;
  elementsOut = elements;
  bytesOut = elements * elementSize_;
}

void tGlemmOutputFifoDMAPrimitive::waitForBytes(uint64_t bytes, uint32_t timeoutMs,
                                                nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (continuous_ != 0) {
    // In one pass nothing comes free again: regions handed out but not yet
    // granted stay taken, so a wait for more than the rest is refused now.
    const uint64_t size = bufferSize();
    const uint64_t used = granted_ + outstanding_;
    // Testing used >= size first keeps size - used from wrapping. With a size of 4096, 3000
    // granted and 500 outstanding, 596 bytes are left, so a wait for 600 fails at once instead of
    // running into its time-out. Once the buffer is used up, even a wait for 0 bytes is refused.
    if (used >= size || size - used < bytes) {
      VQ_SET_CODE(status, kStatusFifoPastSinglePass);
      return;
    }
  }
  pollForBytes(bytes, timeoutMs, status);
}

uint64_t tGlemmOutputFifoDMAPrimitive::getAvailableBytes(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  const uint64_t size = bufferSize();
  // In one pass, space handed out but not yet granted is not free again.
  const uint64_t used = granted_ + outstanding_;
  if (continuous_ != 0) return size > used ? size - used : 0;
  const uint64_t moved = channel_->getTransferCount(status);
  if (status.isFatal()) return 0;
  // Each transferred byte frees one byte of the ring, so the running totals can be compared
  // without tracking a position. With a size of 4096, 1000 moved, 3000 granted and 500
  // outstanding, 5096 - 3500 = 1596 bytes are free.
  const uint64_t free = size + moved;
  return free > used ? free - used : 0;
}

void tGlemmOutputFifoDMAPrimitive::grantBytes(uint64_t bytes, nVQKORAS100::tStatus& status) {
  if (!grantToBlock(registers_, granted_, bytes, status)) return;
  // The pass is ended only after a successful grant that brings the total to the whole buffer; a
  // smaller total leaves it open.
  if (continuous_ != 0 && granted_ >= bufferSize()) registers_.finishContinuous(status);
}

bool tGlemmOutputFifoDMAPrimitive::startTransfer(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  // The block is stopped and cleared before the counts restart. The transfer count and granted_
  // must go to zero together: an old count against a new granted_ would report more free space
  // than the buffer has. The FIFO side is started before the channel.
  registers_.stop(status);
  registers_.clear(status);
  channel_->resetTransferCount(status);
  granted_ = 0;
  registers_.start(status);
  channel_->start(status);
  return status.isNotFatal();
}

void tGlemmOutputFifoDMAPrimitive::stopTransfer(nVQKORAS100::tStatus& status) {
  // Each step gets its own status, so a failed stop does not keep the reset or the end of
  // continuous mode from being tried; each result is merged into the caller's.
  nVQKORAS100::tStatus stopped;
  registers_.stop(stopped);
  status.merge(stopped);
  if (options_.resetOnStop != 0) {
    nVQKORAS100::tStatus reset;
    registers_.reset(reset);
    status.merge(reset);
  }
  if (continuous_ != 0) {
    nVQKORAS100::tStatus continuous;
    registers_.stopContinuous(continuous);
    status.merge(continuous);
  }
}

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
