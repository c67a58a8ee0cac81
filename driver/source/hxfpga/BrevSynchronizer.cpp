/*
 * Drives one instance of the sync-pulse generator, Brev generator and time-to-digital converter
 * through register maps and a command interface obtained from the instruction framework.
 * BrevSynchronizer owns the maps, the converter and the two small generator wrappers, and forwards
 * requests to them. Its initialize must succeed before other requests, since they use those
 * pointers without a null check. Methods given a status do nothing once it is fatal, so a run of
 * calls can be made without a check after each.
 */
#include "source/hxfpga/BrevSynchronizer.h"

#include "source/hxfpga/InstructionFramework.h"
#include "source/hxfpga/fieldPlacement.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORA000::kStatusInvalidArgument;
using nVQKORA000::kStatusTimedOut;
using nVQKORAS100::tStatus;

void SyncPulseGenerator::sendPulse(tStatus& status) {
  if (status.isFatal()) return;
  mMap->syncPulseCtrl.writeSendSyncPulse(true, status, false);
}

void BrevGenerator::setEnable(bool on, tStatus& status) {
  if (status.isFatal()) return;
  mMap->enable.writeEnable(on, status, false);
}

void BrevGenerator::reset(tStatus& status) {
  if (status.isFatal()) return;
  mMap->reset.writeReset(true, status, false);
}

// Sets both 32-bit halves first, so that the one writeIfChanged covers the whole 64-bit value.
void BrevGenerator::writeConfiguration(uint32_t upper, uint32_t lower, tStatus& status) {
  if (status.isFatal()) return;
  mMap->configuration.setConfigurationLow(lower, status);
  mMap->configuration.setConfigurationHigh(upper, status);
  writeIfChanged(mMap->configuration, status);
}

// Splits the map's shadow and reads no hardware: 0x0000000100000002 gives upper 1 and lower 2. On
// a fatal status the outputs stay untouched.
void BrevGenerator::getConfiguration(uint32_t* upper, uint32_t* lower, tStatus& status) const {
  if (status.isFatal()) return;
  *upper = static_cast<uint32_t>(mMap->configuration.shadow >> 32);
  *lower = static_cast<uint32_t>(mMap->configuration.shadow);
}

// Starts a coarse adjustment and polls its done flag. The timeout is checked before the zero
// shortcut, so -2 is refused even when the adjustment is 0.
void BrevGenerator::writeTimebasePeriodAdjustment(int32_t adjustment, int32_t timeoutMs,
                                                  tStatus& status) {
  if (status.isFatal()) return;
  if (timeoutMs < -1) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  if (adjustment == 0) return;
  const bool unlimited = timeoutMs == -1;
  const uint64_t deadline = unlimited ? 0 : monotonicNs() + millisecondsToNs(timeoutMs);
  // The cast keeps the two's complement bits, so -1 is written as 0xFFFFFFFF. The value has to be
  // in place before the start bit.
  mMap->coarseBrevAdjust.writeCoarseBrevAdjust(static_cast<uint32_t>(adjustment), status, false);
  mMap->coarseBrevAdjustStart.writeCoarseBrevAdjustStart(true, status, false);
  if (status.isFatal()) return;
  for (;;) {
    // Sampled before the done flag, so one last read follows the deadline. With timeoutMs 0 the
    // flag is still read once before the call times out.
    const bool late = !unlimited && monotonicNs() >= deadline;
    const bool done = mMap->coarseBrevAdjustDone.readCoarseBrevAdjustDone(status);
    if (status.isFatal() || done) return;
    if (late) break;
    // Without a limit the wait lets others run; with one it spins.
    if (unlimited) nVQKIX200_yield();
  }
  VQ_SET_CODE(status, kStatusTimedOut);
}

BrevSynchronizer::~BrevSynchronizer() { dropMembers(); }

// The generators go before the maps they point to. The nulls let initialize and the destructor
// both call this at any stage.
void BrevSynchronizer::dropMembers() {
  delete mBrevGenerator;
  delete mSyncPulseGenerator;
  delete mTdc;
  delete mBrevMap;
  delete mSyncPulseMap;
  mBrevGenerator = nullptr;
  mSyncPulseGenerator = nullptr;
  mTdc = nullptr;
  mBrevMap = nullptr;
  mSyncPulseMap = nullptr;
}

// Rebuilds from nothing: the old members go first, then each object is made only while the status
// is not fatal. After a failure the later pointers stay null.
void BrevSynchronizer::initialize(tStatus& status) {
  if (status.isFatal()) return;
  dropMembers();
  vqifw::ContextInterface* tdcContext = mFramework->getTdcSubsystem(mIndex, status);
  vqifw::InstructionRegisterAccessor* pulse = mFramework->getSyncPulseGenAccessor(mIndex, status);
  if (status.isNotFatal()) {
    mSyncPulseMap = new (VQ_NEW_ARGS(status))
        basicsyncpulsegenregmap::tBasicSyncPulseGenRegMap(pulse, 0, 0, 0xFFFFFFFFu);
  }
  vqifw::InstructionRegisterAccessor* brev = mFramework->getBrevGenAccessor(mIndex, status);
  if (status.isNotFatal()) {
    mBrevMap = new (VQ_NEW_ARGS(status)) basicbrevgenregmap::tBasicBrevGenRegMap(brev, 0, 0, 0xFFFFFFFFu);
  }
  if (status.isNotFatal()) {
    mTdc = new (VQ_NEW_ARGS(status)) vqftdc::CommandControl(tdcContext, mTarget, status);
  }
  if (status.isNotFatal()) {
    mSyncPulseGenerator = new (VQ_NEW_ARGS(status)) SyncPulseGenerator(mSyncPulseMap);
    mBrevGenerator = new (VQ_NEW_ARGS(status)) BrevGenerator(mBrevMap);
  }
}

void BrevSynchronizer::configureBrev(uint32_t upper, uint32_t lower, tStatus& status) {
  if (status.isFatal()) return;
  // The shadow counts only after a successful configuration; before that it could match by chance
  // while the generator was never enabled.
  if (mConfigured != 0) {
    uint32_t u = 0;
    uint32_t l = 0;
    mBrevGenerator->getConfiguration(&u, &l, status);
    if (u == upper && l == lower) return;
  }
  mBrevGenerator->setEnable(false, status);
  mBrevGenerator->reset(status);
  mBrevGenerator->writeConfiguration(upper, lower, status);
  mBrevGenerator->setEnable(true, status);
  // A failure clears the mark, so the next call runs the whole disable, reset, write and enable
  // sequence even for the same value.
  mConfigured = status.isFatal() ? 0 : 1;
}

void BrevSynchronizer::enableTdc(tStatus& status) {
  if (status.isFatal()) return;
  mTdc->enable(status);
  mTdc->reset(status);
}

void BrevSynchronizer::disableTdc(tStatus& status) {
  if (status.isFatal()) return;
  mTdc->disable(status);
}

void BrevSynchronizer::sendSyncPulse(tStatus& status) {
  if (status.isFatal()) return;
  mSyncPulseGenerator->sendPulse(status);
}

void BrevSynchronizer::fetchSyncMeasurement(int32_t timeoutMs, vqftdc::tFixedPointValue* first,
                                            vqftdc::tFixedPointValue* second, uint64_t* third,
                                            tStatus& status) {
  if (status.isFatal()) return;
  // No check stands between fetch and reset, so the reset receives whatever status the fetch left.
  mTdc->fetchMeasurement(timeoutMs, first, second, third, status);
  mTdc->reset(status);
}

void BrevSynchronizer::writeBrevTimebasePeriodAdjustment(int32_t adjustment, int32_t timeoutMs,
                                                         tStatus& status) {
  if (status.isFatal()) return;
  mBrevGenerator->writeTimebasePeriodAdjustment(adjustment, timeoutMs, status);
}

}  // namespace vqzorvikkbd
