/*
 * Brings up the register block and the bridge channel in a fixed order. The block is stopped and
 * cleared and the count reset while nothing moves; then the channel starts, and the block follows
 * once the channel is ready to take its data. stop handles the block alone, so stopping the
 * channel is left to the caller.
 */
#include "vqteshddk/function/fifo/tGlemmDMAChannelController.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nFifo {

tGlemmDMAChannelController::tGlemmDMAChannelController(tFpgaAccessorStrategy* accessor,
                                                       tDmaChannelGlemm* channel,
                                                       uint32_t registerBase,
                                                       uint32_t resetOnStop,
                                                       nVQKORAS100::tStatus& status)
    : registers_(registerBase, accessor, status), channel_(channel), resetOnStop_(resetOnStop) {}

void tGlemmDMAChannelController::start(uint32_t bufferBytes, nVQKORAS100::tStatus& status) {
  if (status.isFatal() || channel_ == nullptr) return;
  registers_.stop(status);
  registers_.clear(status);
  channel_->resetTransferCount(status);
  channel_->start(status);
  // A channel that did not start has stopped itself already.
  const bool channelStarted = status.isNotFatal();
  registers_.start(status);
  if (bufferBytes != 0) registers_.grant(bufferBytes, status);
  // Undoes a partial start on a fresh status, since the fatal one would make the register calls
  // return early.
  if (status.isFatal()) {
    nVQKORAS100::tStatus cleanup;
    stop(cleanup);
    if (channelStarted) channel_->stop(cleanup);
    status.merge(cleanup);
  }
}

void tGlemmDMAChannelController::stop(nVQKORAS100::tStatus& status) {
  nVQKORAS100::tStatus scratch;
  registers_.stop(scratch);
  // Only the exact value 1 asks for the reset.
  if (resetOnStop_ == 1) registers_.reset(scratch);
  status.merge(scratch);
}

}  // namespace nFifo
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
