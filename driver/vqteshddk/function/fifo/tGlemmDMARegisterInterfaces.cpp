/*
 * Operates a FIFO's register block by writing single command bits to a control register and
 * polling a status register. stop and reset wait until the hardware confirms them, while start,
 * clear, grant and the two continuous commands return right after the write. The three register
 * offsets are fixed in the constructor from the block's base. With no accessor, commands write
 * nothing and status bits read as false.
 */
#include "vqteshddk/function/fifo/tGlemmDMARegisterInterfaces.h"

#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nFifo {

using nVQKORA000::kMillisecond;
using nVQKORA000::tTimebasePrecise;

tGlemmDMARegisterInterfaces::tGlemmDMARegisterInterfaces(uint32_t registerBase,
                                                         tFpgaAccessorStrategy* accessor,
                                                         nVQKORAS100::tStatus&)
    : controlOffset_(registerBase + kControl),
      statusOffset_(registerBase + kStatus),
      grantOffset_(registerBase + kGrant),
      accessor_(accessor) {}

void tGlemmDMARegisterInterfaces::command(uint32_t bit, nVQKORAS100::tStatus& status) {
  if (status.isFatal() || accessor_ == nullptr) return;
  // The register is written whole, without reading it first, so each command carries just its own
  // bit: bit 3 is sent as 0x8.
  accessor_->write32(controlOffset_, 1u << bit, status);
}

bool tGlemmDMARegisterInterfaces::statusBit(uint32_t bit, nVQKORAS100::tStatus& status) {
  if (status.isFatal() || accessor_ == nullptr) return false;
  const uint32_t value = accessor_->read32(statusOffset_, status);
  // The shift binds before the mask, so 0x14 with bit 2 gives 5 & 1, which is true. The status is
  // checked first because a failed read may return all ones.
  return status.isNotFatal() && (value >> bit & 1) != 0;
}

void tGlemmDMARegisterInterfaces::confirm(uint32_t bit, nVQKORAS100::tStatus& status) {
  nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSpin, tTimebasePrecise> deadline(kConfirmTimeoutMs,
                                                                             kMillisecond);
  while (status.isNotFatal() && !deadline.isExpired()) {
    if (statusBit(bit, status)) return;
  }
  // One more look after the deadline, for a thread that was held off while the bit came up.
  if (statusBit(bit, status)) return;
  VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
}

void tGlemmDMARegisterInterfaces::reset(nVQKORAS100::tStatus& status) {
  // Unlike stop, reset is sent even when the caller's status is already fatal; its own result is
  // merged at the end.
  nVQKORAS100::tStatus scratch;
  command(kBitReset, scratch);
  if (scratch.isNotFatal()) confirm(kBitResetDone, scratch);
  status.merge(scratch);
}

void tGlemmDMARegisterInterfaces::stop(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  // A block that is already stopped gets no command. If this read fails, the two calls below send
  // nothing, because the status is fatal by then.
  if (statusBit(kBitStopped, status)) return;
  command(kBitStop, status);
  confirm(kBitStopped, status);
}

void tGlemmDMARegisterInterfaces::start(nVQKORAS100::tStatus& status) { command(kBitStart, status); }
void tGlemmDMARegisterInterfaces::clear(nVQKORAS100::tStatus& status) { command(kBitClear, status); }
void tGlemmDMARegisterInterfaces::stopContinuous(nVQKORAS100::tStatus& status) {
  command(kBitContinuousStop, status);
}
void tGlemmDMARegisterInterfaces::finishContinuous(nVQKORAS100::tStatus& status) {
  command(kBitContinuousFinish, status);
}

void tGlemmDMARegisterInterfaces::grant(uint32_t bytes, nVQKORAS100::tStatus& status) {
  if (status.isFatal() || accessor_ == nullptr) return;
  accessor_->write32(grantOffset_, bytes, status);
}

bool tGlemmDMARegisterInterfaces::isResetDone(nVQKORAS100::tStatus& status) {
  // False means either not done or not readable; status tells the two apart.
  return statusBit(kBitResetDone, status);
}
bool tGlemmDMARegisterInterfaces::isStopped(nVQKORAS100::tStatus& status) {
  return statusBit(kBitStopped, status);
}

}  // namespace nFifo
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
