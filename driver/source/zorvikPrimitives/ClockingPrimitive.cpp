/*
 * Moves the board's clocks from one setting to another and rebuilds the converter link that
 * depends on them. deploy only stages settings; commit switches the clock enable off, changes the
 * reference and the dividers, brings the link up, switches the enable on again and records the
 * settings once the lock-lost flag stays clear. The helpers for the clock chip edit a register's
 * shadow and then flush it, and do nothing once the status is fatal, so after an error the later
 * steps fall through while some fixed waits still run. The main DAC, the FPGA object and its
 * clocking register are attached from outside and may be null.
 */
#include "source/zorvikPrimitives/ClockingPrimitive.h"

#include "source/zorvikPrimitives/Lmk04828Sequence.h"
#include "source/zorvikPrimitives/MainDacPrimitive.h"
#include "source/zorvikPrimitives/ZorvikFpga.h"
#include "source/zorvikPrimitives/chipRegisterLookup.h"
#include "source/zorvikPrimitives/clockingCodes.h"
#include "source/zorvikPrimitives/primitiveCodes.h"
#include "source/zorvikPrimitives/registerActions.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"

namespace vqzorvikkbd {

using nVQKORA000::kMicrosecond;
using nVQKORA000::kMillisecond;
using nVQKORA000::tTimebasePrecise;
using nVQKORAS100::tStatus;
typedef nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSpin, tTimebasePrecise> tSpinDeadline;

namespace {
constexpr uint32_t kLmkShift = 2;

// The reference code of a reference mode; false for a mode without one.
bool referenceCodeOf(uint32_t mode, uint32_t& code) {
  // The codes are not the mode numbers: modes 1 and 2 give codes 2 and 1. Only mode 0 gives code
  // 0, so setFpgaClockingCtrl can tell from the code alone whether PLL1 has to be checked.
  switch (mode) {
    case 0:
      code = 0;
      return true;
    case 1:
      code = 2;
      return true;
    case 2:
      code = 1;
      return true;
    default:
      return false;
  }
}

// Compares the two fields and leaves out the padding, so settings that differ only in padding
// bytes count as equal; the wrapper's bytewise matches would see a difference.
bool sameSettings(const vqzorvikkbdtypes::ClockingSettings& a,
                  const vqzorvikkbdtypes::ClockingSettings& b) {
  return a.adjustDacCode == b.adjustDacCode && a.referenceMode == b.referenceMode;
}
}  // namespace

ClockingPrimitive::ClockingPrimitive(uint32_t clockingOption, zorvikRegMaps::tLmk04828RegMap& lmk,
                                     AdjustmentDac& adjustDac,
                                     tCpldClockingCtrl& cpldClockingCtrl,
                                     tFpgaClockingCtrl* fpgaClockingCtrl)
    : mClockingOption(clockingOption),
      mLmk(lmk),
      mAdjustDac(adjustDac),
      mCpldClockingCtrl(cpldClockingCtrl),
      mFpgaClockingCtrl(fpgaClockingCtrl),
      mReferenceCode(0),
      mMainDac(nullptr),
      mFpga(nullptr),
      mStaged(),
      mCommitted() {
  mStaged.adjustDacCode = kDefaultAdjustCode;
  // Committing and then invalidating leaves the default code in the committed copy while isValid
  // stays false, so the first commit writes the hardware even when it is not forced.
  mCommitted.commit(mStaged);
  mCommitted.invalidate();
}

pix::tRegister<zorvikRegMaps::tLmk04828RegMap>* ClockingPrimitive::lmkRegister(uint32_t address,
                                                                                tStatus& status) {
  pix::tRegister<zorvikRegMaps::tLmk04828RegMap>* r = chipRegister(mLmk, address, kLmkShift);
  if (r == nullptr) VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
  return r;
}

void ClockingPrimitive::writeLmk(uint32_t address, uint32_t mask, uint32_t value, bool always,
                                 tStatus& status) {
  if (status.isFatal()) return;
  pix::tRegister<zorvikRegMaps::tLmk04828RegMap>* r = lmkRegister(address, status);
  if (r == nullptr) return;
  setBits(*r, mask, value);
  mLmk.flushObject(*r, always, status);
}

// Returns 0 when no read was tried, and whatever the shadow holds when the refresh failed, so
// callers test the status before they use the value.
uint32_t ClockingPrimitive::readLmk(uint32_t address, tStatus& status) {
  if (status.isFatal()) return 0;
  pix::tRegister<zorvikRegMaps::tLmk04828RegMap>* r = lmkRegister(address, status);
  if (r == nullptr) return 0;
  mLmk.refreshObject(*r, status);
  return r->shadow;
}

void ClockingPrimitive::resetClockChip(tStatus& status) {
  writeLmk(lmk04828::kChipSettings, lmk04828::kSoftResetBit, lmk04828::kSoftResetBit, false,
           status);
  writeLmk(lmk04828::kClockInSel1PinMode, lmk04828::kClockInSel1Bit6, 0, true, status);
}

// Passes for a high byte of 0xD0 and a low byte of 0x5B, which join to 0xD05B. The status is
// tested after both reads so that a failed read is not reported as a wrong chip.
void ClockingPrimitive::checkIdentity(tStatus& status) {
  if (status.isFatal()) return;
  const uint32_t lsb = readLmk(lmk04828::kProductIdLsb, status);
  const uint32_t msb = readLmk(lmk04828::kProductIdMsb, status);
  if (status.isFatal()) return;
  if ((((msb << 8) | lsb) & 0xFFFF) != lmk04828::kProductId) {
    VQ_SET_CODE(status, kCodeIdentityFailure);
  }
}

// Resets the chip, gathers the whole load in the shadows and sends it with one forced flush of the
// map instead of register by register.
void ClockingPrimitive::loadClockChip(tStatus& status) {
  resetClockChip(status);
  static const uint32_t kIdentity[] = {lmk04828::kDeviceId,    lmk04828::kProductIdMsb,
                                       lmk04828::kProductIdLsb, lmk04828::kRevisionId,
                                       lmk04828::kVendorIdMsb, lmk04828::kVendorIdLsb};
  // The returned values are not used; the reads refresh the shadows of these registers before the
  // map is flushed.
  for (uint32_t address : kIdentity) readLmk(address, status);
  if (status.isFatal()) return;
  for (uint32_t i = 0; i < lmk04828::kLoadCount; ++i) {
    const lmk04828::tRegisterBits& b = lmk04828::kLoad[i];
    pix::tRegister<zorvikRegMaps::tLmk04828RegMap>* r = lmkRegister(b.address, status);
    if (r == nullptr) return;
    uint32_t value = b.value;
    // The clocking option replaces bits 4 to 6 of the table's value: 0x05 would become 0x75 with
    // the option set and 0x15 without it. The row's mask still decides which bits reach the
    // shadow.
    if (b.address == lmk04828::kPair6Format) {
      value = (value & ~static_cast<uint32_t>(lmk04828::kPair6FormatMask)) |
              (mClockingOption != 0 ? lmk04828::kPair6FormatOptionSet
                                    : lmk04828::kPair6FormatOptionClear);
    }
    setBits(*r, b.mask, value);
  }
  mLmk.flushRegMap(true, status);
  // These two go out after the map flush, one by one and in this order, whatever the flush sent
  // for them.
  writeLmk(lmk04828::kFixedRegister2, 0xFF, lmk04828::kFixedRegister2Value, true, status);
  writeLmk(lmk04828::kFixedRegister3, 0xFF, lmk04828::kFixedRegister3Value, true, status);
}

// A mode without a column writes nothing and sets no error. The writes are not forced, so a
// register whose shadow already holds the mode's bits causes no traffic.
void ClockingPrimitive::programReferenceMode(uint32_t referenceMode, tStatus& status) {
  const uint32_t column = lmk04828::modeColumn(referenceMode, mClockingOption);
  if (column == lmk04828::kModeColumns) return;
  for (uint32_t i = 0; i < lmk04828::kReferenceModeCount; ++i) {
    const lmk04828::tModeRegister& m = lmk04828::kReferenceModes[i];
    writeLmk(m.address, m.mask, m.value[column], false, status);
  }
}

void ClockingPrimitive::syncOutputDividers(tStatus& status) {
  for (uint32_t i = 0; i < lmk04828::kSyncOutputDividersCount; ++i) {
    const lmk04828::tRegisterBits& b = lmk04828::kSyncOutputDividers[i];
    writeLmk(b.address, b.mask, b.value, true, status);
  }
}

void ClockingPrimitive::sendSysrefPulse(tStatus& status) {
  for (uint32_t i = 0; i < lmk04828::kSysrefPulseCount; ++i) {
    const lmk04828::tRegisterBits& b = lmk04828::kSysrefPulse[i];
    writeLmk(b.address, b.mask, b.value, true, status);
  }
  nVQKORA000::busyWait<tTimebasePrecise>(1, kMicrosecond);
}

// Waits the full 1000 ms and then reads once instead of polling. The wait passes even when the
// status is already fatal.
void ClockingPrimitive::checkPll1Lock(tStatus& status) {
  nVQKORA000::busyWait<tTimebasePrecise>(kWaitMs, kMillisecond);
  const uint32_t lock = readLmk(lmk04828::kPll1LockDetectStatus, status);
  if (status.isFatal()) return;
  if ((lock & lmk04828::kPll1LockedBit) == 0) VQ_SET_CODE(status, kCodePll1NotLocked);
}

void ClockingPrimitive::waitForFpgaClock(tStatus& status) {
  if (status.isFatal()) return;
  if (mFpgaClockingCtrl == nullptr) {
    VQ_SET_CODE(status, kCodeNoFpgaObject);
    return;
  }
  const tSpinDeadline deadline(kWaitMs, kMillisecond);
  while (!deadline.isExpired()) {
    if ((readRegister(*mFpgaClockingCtrl, status) & kFpgaClockReadyBit) != 0) return;
    if (status.isFatal()) return;
  }
  // One more read after the deadline, so a clock that became ready while the loop was held up is
  // not reported as a timeout.
  if ((readRegister(*mFpgaClockingCtrl, status) & kFpgaClockReadyBit) != 0) return;
  if (status.isNotFatal()) VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
}

// Gives the CPLD and then the FPGA the same code, both forced, and waits for the FPGA's clock. A
// mode without a code writes neither register but still runs the wait.
void ClockingPrimitive::setReferenceMode(uint32_t referenceMode, tStatus& status) {
  uint32_t code = 0;
  if (status.isNotFatal() && referenceCodeOf(referenceMode, code)) {
    setBits(mCpldClockingCtrl, kReferenceCodeMask, code);
    mCpldClockingCtrl.flush(status, true);
    if (status.isNotFatal() && mFpgaClockingCtrl == nullptr) {
      // This code has to be a fatal one: the next block dereferences the pointer whenever the
      // status is not fatal.
      VQ_SET_CODE(status, kCodeNoFpgaObject);
    }
    if (status.isNotFatal()) {
      setBits(*mFpgaClockingCtrl, kReferenceCodeMask, code);
      mFpgaClockingCtrl->flush(status, true);
    }
    // Remembered only after both writes succeeded, because setFpgaClockingCtrl later hands this
    // code to a newly attached FPGA register.
    if (status.isNotFatal()) mReferenceCode = code;
  }
  waitForFpgaClock(status);
}

void ClockingPrimitive::writeClockEnable(bool on, tStatus& status) {
  if (status.isFatal()) return;
  setBits(mCpldClockingCtrl, kClockEnableBit, on ? static_cast<uint32_t>(kClockEnableBit) : 0u);
  mCpldClockingCtrl.flush(status, false);
}

void ClockingPrimitive::clearClockEnable(tStatus& status) { writeClockEnable(false, status); }
void ClockingPrimitive::setClockEnable(tStatus& status) { writeClockEnable(true, status); }

// Clears the lock-lost flag and looks whether it comes back 1 microsecond later, repeating until
// it stays clear or 1000 ms have passed.
bool ClockingPrimitive::checkClockStable(tStatus& status) {
  if (status.isFatal()) return false;
  const tSpinDeadline deadline(kWaitMs, kMillisecond);
  for (;;) {
    pulseBits(mCpldClockingCtrl, kLockLostClearBit, status);
    nVQKORA000::busyWait<tTimebasePrecise>(1, kMicrosecond);
    const uint32_t value = readRegister(mCpldClockingCtrl, status);
    if (status.isFatal()) return false;
    if ((value & kLockLostBit) == 0 || deadline.isExpired()) break;
  }
  // This second read decides the result: a flag that was clear in the loop but is set again here
  // still fails, and one that cleared just after the deadline passes.
  if ((readRegister(mCpldClockingCtrl, status) & kLockLostBit) == 0) return status.isNotFatal();
  if (status.isNotFatal()) VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
  return false;
}

// The identity check comes before the load, so a chip with another identity is not loaded. After
// an error the load and the commit are skipped, but the staged settings still go back to their
// defaults.
void ClockingPrimitive::initialize(tStatus& status) {
  if (status.isFatal()) return;
  resetClockChip(status);
  checkIdentity(status);
  setReferenceMode(0, status);
  if (status.isNotFatal()) loadClockChip(status);
  mStaged = tSettings();
  mStaged.adjustDacCode = kDefaultAdjustCode;
  SettlingTimer timer;
  commit(true, timer, status);
  // The timer's destructor does not wait: the first commit's settle time
  // has to pass here.
  timer.waitUntilSettled();
}

void ClockingPrimitive::deploy(const tSettings& settings, tStatus& status) {
  if (status.isFatal()) return;
  mStaged = settings;
}

ClockingPrimitive::tSettings ClockingPrimitive::readSettings(tStatus& status) const {
  tSettings out = mCommitted.read(status);
  // Gives the padding bytes a fixed value, so that a caller may compare the returned copy
  // bytewise.
  out.padding[0] = 0;
  out.padding[1] = 0;
  return out;
}

// Compares with the staged settings, not the committed ones, so after a successful deploy it is
// true before any commit.
bool ClockingPrimitive::compareSettings(const tSettings& settings) const {
  return sameSettings(settings, mStaged);
}

// Applies the staged settings, or returns at once when they match a valid committed copy and force
// is false. The clock enable stays off while the reference, the dividers and the link change.
void ClockingPrimitive::commit(bool force, SettlingTimer& timer, tStatus& status) {
  if (status.isFatal()) return;
  if (!force && mCommitted.isValid() && sameSettings(mStaged, mCommitted.committed())) return;
  // Taken before invalidate, after which it would be true every time.
  const bool wasInvalid = !mCommitted.isValid();
  mCommitted.invalidate();

  mAdjustDac.writeDac(mStaged.adjustDacCode, status);
  // invalidate keeps the old contents, so the previous code can still be compared. After a valid
  // commit, going from 0x8000 to 0x8001 adds 1000 ms, while a change of reference mode alone adds
  // nothing.
  if (wasInvalid || mStaged.adjustDacCode != mCommitted.committed().adjustDacCode) {
    timer.addSettlingTime(kAdjustSettleMs);
  }
  clearClockEnable(status);
  setReferenceMode(mStaged.referenceMode, status);
  programReferenceMode(mStaged.referenceMode, status);
  if (mStaged.referenceMode != 0) checkPll1Lock(status);
  syncOutputDividers(status);
  // Without an attached main DAC the link is skipped rather than reported as an error, so the
  // clocks can be committed on their own.
  if (mMainDac != nullptr) bringUpJesdLink(status);
  setClockEnable(status);
  // Unstable clocks leave the copy invalid, and the next commit then repeats every step even with
  // unchanged settings.
  if (checkClockStable(status) && status.isNotFatal()) mCommitted.commit(mStaged);
}

// Rebuilds the link in a fixed order: the FPGA's transceivers, the converter's receiver, the
// SYSREF pulse, and last the checks of the result.
void ClockingPrimitive::bringUpJesdLink(tStatus& status) {
  const bool ready = mFpga != nullptr && mMainDac != nullptr;
  if (!ready && status.isNotFatal()) {
    // With both objects missing, the FPGA's code is the one reported. The casts give the two
    // enumerators a common type.
    VQ_SET_CODE(status, mFpga == nullptr ? static_cast<int64_t>(kCodeNoFpgaObject)
                                    : static_cast<int64_t>(nVQKORA000::kStatusWrongState));
  }
  if (ready) {
    mFpga->checkMgtStatus(false, status);
    mFpga->initializeMgt(status);
    mFpga->checkMgtStatus(false, status);
    mMainDac->resetAndConfigureJesd(status);
  }
  // The pulse's settle wait runs also after an error.
  sendSysrefPulse(status);
  if (ready) {
    // Alarms are cleared only after the pulse, so those raised while the link was coming up do not
    // fail it.
    mMainDac->clearAndCheckAlarms(status);
    mFpga->checkMgtStatus(true, status);
  }
}

// Attaches another FPGA register without a full commit. The pointer is stored even when the status
// is already fatal; a null one ends in the missing-object code from waitForFpgaClock.
void ClockingPrimitive::setFpgaClockingCtrl(tFpgaClockingCtrl* fpgaClockingCtrl, tStatus& status) {
  mFpgaClockingCtrl = fpgaClockingCtrl;
  if (status.isFatal()) return;
  if (mFpgaClockingCtrl != nullptr) {
    // Passes on the reference already in use: after mode 1 the remembered code is 2, and the new
    // register gets 2.
    setBits(*mFpgaClockingCtrl, kReferenceCodeMask, mReferenceCode);
    mFpgaClockingCtrl->flush(status, false);
  }
  waitForFpgaClock(status);
  if (mReferenceCode != 0) checkPll1Lock(status);
}

}  // namespace vqzorvikkbd
