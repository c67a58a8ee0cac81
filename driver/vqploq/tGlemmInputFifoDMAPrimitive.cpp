/*
 * Receives data from the FPGA FIFO by keeping three byte counts: what the channel has transferred,
 * what was granted back, and what is still handed out. startTransfer zeroes the granted total and
 * lets the controller start the DMA; after that the user waits through the base class's polling,
 * asks how much is readable, and grants the space back. The register block and the controller work
 * on the same register base.
 */
#include "vqploq/tGlemmInputFifoDMAPrimitive.h"

#include "vqkora/status/statusCodes.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"

namespace vqzorvikkbd {
namespace nVQPLOQ100 {

tGlemmInputFifoDMAPrimitive::tGlemmInputFifoDMAPrimitive(tFpgaAccessorStrategy* accessor,
                                                         tDmaChannelGlemm* channel,
                                                         uint32_t registerBase,
                                                         tFifoOptions options,
                                                         uint32_t elementCode,
                                                         nVQKORAS100::tStatus& status)
    : tGlemmFifoDMAPrimitive(channel, options, elementCode, status),
      registers_(registerBase, accessor, status),
      granted_(0),
      controller_(accessor, channel, registerBase, options.resetOnStop, status) {}

tGlemmInputFifoDMAPrimitive::~tGlemmInputFifoDMAPrimitive() {}

void tGlemmInputFifoDMAPrimitive::Reset(nVQKORAS100::tStatus&) {
  // The caller's status is neither read nor written: the reset is attempted even after an earlier
  // error, and its own failure is discarded.
  nVQKORAS100::tStatus dropped;
  registers_.reset(dropped);
}

void tGlemmInputFifoDMAPrimitive::setContinuousDma(bool, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  // Both true and false are refused, so even switching the mode off returns an error here.
  VQ_SET_CODE(status, nVQTESHDDK_4_0::kStatusNotOnThisBoard);
}

void tGlemmInputFifoDMAPrimitive::waitForBytes(uint64_t bytes, uint32_t timeoutMs,
                                               nVQKORAS100::tStatus& status) {
  pollForBytes(bytes, timeoutMs, status);
}

uint64_t tGlemmInputFifoDMAPrimitive::getAvailableBytes(nVQKORAS100::tStatus& status) {
  const uint64_t moved = channel_->getTransferCount(status);
  if (status.isFatal()) return 0;
  // Bytes already read and granted, plus bytes handed out but not yet granted, are no longer
  // available. With 4096 moved, 1024 granted and 512 outstanding, 2560 remain. The comparison
  // below keeps the unsigned subtraction from wrapping when the count is behind.
  const uint64_t used = granted_ + outstanding_;
  return moved > used ? moved - used : 0;
}

void tGlemmInputFifoDMAPrimitive::grantBytes(uint64_t bytes, nVQKORAS100::tStatus& status) {
  grantToBlock(registers_, granted_, bytes, status);
}

bool tGlemmInputFifoDMAPrimitive::startTransfer(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  granted_ = 0;
  const uint64_t size = bufferSize();
  // The controller takes a 32-bit size. A buffer of exactly 4 GiB (0x100000000) would become 0 in
  // the cast, so it is refused before the controller is touched.
  if (size > 0xFFFFFFFFull) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return false;
  }
  controller_.start(static_cast<uint32_t>(size), status);
  return status.isNotFatal();
}

void tGlemmInputFifoDMAPrimitive::stopTransfer(nVQKORAS100::tStatus& status) {
  // A fresh status lets the stop run even when the caller already holds an error; the result is
  // merged afterwards.
  nVQKORAS100::tStatus scratch;
  controller_.stop(scratch);
  status.merge(scratch);
}

}  // namespace nVQPLOQ100
}  // namespace vqzorvikkbd
