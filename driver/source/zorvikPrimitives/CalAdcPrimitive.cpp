/*
 * Selects the calibration ADC's input and reads conversions from it. The input follows the deploy
 * and commit pattern, while conversions go straight to the ADC register and are polled until ready
 * or timed out. The caller must commit the wanted input before it asks for a conversion.
 */
#include "source/zorvikPrimitives/CalAdcPrimitive.h"

#include "source/zorvikPrimitives/primitiveCodes.h"
#include "source/zorvikPrimitives/registerActions.h"
#include "vqkora/time/tTimeout.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

CalAdcPrimitive::CalAdcPrimitive(zorvikRegMaps::tZorvikRegMap& map)
    : mEnable(&map.calibrationEnable),
      mAdc(&map.calibrationAdc),
      mConfig(&map.calibrationAdcConfig),
      mStaged{0} {}

CalAdcPrimitive::~CalAdcPrimitive() {}

void CalAdcPrimitive::deploy(const vqzorvikkbdtypes::CalibrationAdcSettings& settings,
                             tStatus& status) {
  if (status.isFatal()) return;
  mStaged = settings;
}

void CalAdcPrimitive::commit(bool force, tStatus& status) {
  if (status.isFatal()) return;
  if (!force && mCommitted.matches(mStaged)) return;
  // If the flush fails the copy stays invalid, so the next commit writes again even for the same
  // input.
  mCommitted.invalidate();
  setBits(*mEnable, kInputMask, mStaged.inputSelect);
  mEnable->flush(status, force);
  if (status.isNotFatal()) mCommitted.commit(mStaged);
}

void CalAdcPrimitive::initialize(tStatus& status) {
  if (status.isFatal()) return;
  setBits(*mConfig, kInitialise, kInitialise);
  mConfig->flush(status, true);
  // Input 0 is staged and forced out, so the register and the committed copy agree from the start.
  mStaged.inputSelect = 0;
  commit(true, status);
}

uint32_t CalAdcPrimitive::readConversion(tStatus& status) {
  if (status.isFatal()) return 0;
  // The write is forced because a shadow that is already 0 might otherwise not be sent.
  mAdc->shadow = 0;
  mAdc->flush(status, true);
  return waitForConversion(status);
}

uint32_t CalAdcPrimitive::readPendingConversion(tStatus& status) {
  // Writes nothing first, so it waits for a conversion that is already under way.
  return waitForConversion(status);
}

// Reads every 20 ms, sleeping between reads, until bit 31; the read that
// found no time left is followed by one more sleep before the time-out.
uint32_t CalAdcPrimitive::waitForConversion(tStatus& status) {
  if (status.isFatal()) return 0;
  const nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSleep, nVQKORA000::tTimebasePrecise>
      deadline(kPollTimeoutMs, nVQKORA000::kMillisecond);
  for (;;) {
    // Sampled before the read, so a result that arrives just at the deadline is still picked up by
    // one last read.
    const bool timeLeft = !deadline.isExpired();
    const uint32_t value = readRegister(*mAdc, status);
    if (status.isFatal()) return 0;
    // The ready bit and the result come from the same read, so they belong together.
    if (value & kReady) return value & kResultMask;
    nVQKORA000::sleepFor<nVQKORA000::tTimebasePrecise>(kPollIntervalMs, nVQKORA000::kMillisecond);
    if (!timeLeft) break;
  }
  VQ_SET_CODE(status, kCodeCalAdcTimeout);
  return 0;
}

}  // namespace vqzorvikkbd
