/*
 * Drives the converter through register accesses that the context turns into instructions and the
 * target carries out. Construction checks the device's identity and ties the done poll to this
 * object. A fetch then polls until the block is done or the deadline has passed, and reads the
 * three result registers. Register accesses do nothing once the status holds an error, so several
 * can be chained and the status checked once after them.
 */
#include "vqftdc/CommandControl.h"

#include "source/hxfpga/fieldPlacement.h"
#include "vqkora/status/statusCodes.h"

namespace vqftdc {

using vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;
using vqzorvikkbd::nVQKORA000::kStatusInvalidForDevice;
using vqzorvikkbd::nVQKORA000::kStatusTimedOut;
using nVQKORAS100::tStatus;

CommandControl::CommandControl(vqifw::ContextInterface* context, vqifw::InstructionTarget* target,
                               tStatus& status)
    : mContext(context), mTarget(target), mTimeFormat{0, 36, 7}, mMeasurementDone() {
  validate(status);
  // Without an owner the poll returns false, and a fetch would run into its time-out.
  mMeasurementDone.owner = this;
}

void CommandControl::validate(tStatus& status) {
  if (status.isFatal()) return;
  // Only the low 16 bits are compared: 0x0002006C passes as 108.
  if ((mContext->getInfo(status) & 0xFFFF) != kUid) {
    VQ_SET_CODE(status, kStatusInvalidForDevice);
    return;
  }
  mContext->checkVersion(0, 0, true, nullptr, nullptr, status);
}

void CommandControl::writeRegister(uint32_t reg, uint64_t value, bool ack, tStatus& status) {
  if (status.isFatal()) return;
  const vqifw::WriteInstruction w = mContext->contextualizeWrite(reg, value, status);
  mTarget->write(&w, ack, status, kTimeoutMs);
}

uint64_t CommandControl::readRegister(uint32_t reg, tStatus& status) {
  if (status.isFatal()) return 0;
  const vqifw::ReadInstruction r = mContext->contextualizeRead(reg, status);
  uint64_t result = 0;
  mTarget->read(&r, &result, status, kTimeoutMs);
  return status.isFatal() ? 0 : result;
}

// A pulse of two acknowledged writes; if the first fails, the second is skipped.
void CommandControl::strobe(uint32_t reg, tStatus& status) {
  writeRegister(reg, 1, true, status);
  writeRegister(reg, 0, true, status);
}

bool CommandControl::tMeasurementDone::readMeasurementDone(tStatus& status) {
  if (status.isFatal() || owner == nullptr) return false;
  // Compares the low 32 bits as a whole: 0x100000001 counts as done, 3 does not.
  return static_cast<uint32_t>(owner->readRegister(kDone, status)) == 1;
}

void CommandControl::fetchMeasurement(int32_t timeoutMs, tFixedPointValue* first,
                                      tFixedPointValue* second, uint64_t* third,
                                      tStatus& status) {
  if (status.isFatal()) return;
  if (timeoutMs < 0) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  // In 64 bits: the millisecond product does not wrap.
  const uint64_t deadline = vqzorvikkbd::monotonicNs() + vqzorvikkbd::millisecondsToNs(timeoutMs);
  for (;;) {
    // The clock is read before the register, so a poll that starts after the deadline still
    // counts. A time-out of 0 therefore gets one poll.
    const bool late = vqzorvikkbd::monotonicNs() >= deadline;
    const bool done = mMeasurementDone.readMeasurementDone(status);
    if (status.isFatal()) return;
    if (done) break;
    if (late) {
      if (third != nullptr) *third = 0;
      VQ_SET_CODE(status, kStatusTimedOut);
      return;
    }
  }
  const uint64_t a = readRegister(kFirst, status);
  const uint64_t b = readRegister(kSecond, status);
  const uint64_t c = readRegister(kThird, status);
  // Stored even after a failed read, as 0 if its own read failed; the two times are written only
  // on success.
  if (third != nullptr) *third = c;
  if (status.isFatal()) return;
  if (first != nullptr) *first = {a, mTimeFormat};
  if (second != nullptr) *second = {b, mTimeFormat};
}

}  // namespace vqftdc
