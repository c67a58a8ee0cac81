/*
 * Resets and identifies the converter, plays its link configuration from a table, handles its
 * alarms and commits the code of the main adjustment DAC. Register access goes through config,
 * which finds a register by address; writeBits and refresh then flush or reread its shadow and do
 * nothing once the status is fatal. The settings cover only the adjustment code: the link is
 * configured separately through resetAndConfigureJesd, which ClockingPrimitive calls between
 * setting up the FPGA's transceivers and sending the SYSREF pulse.
 */
#include "source/zorvikPrimitives/MainDacPrimitive.h"

#include "source/zorvikPrimitives/Dac38j84JesdSequence.h"
#include "source/zorvikPrimitives/chipRegisterLookup.h"
#include "source/zorvikPrimitives/clockingCodes.h"
#include "source/zorvikPrimitives/primitiveCodes.h"
#include "source/zorvikPrimitives/registerActions.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"

namespace vqzorvikkbd {

using nVQKORA000::kMillisecond;
using nVQKORA000::kNanosecond;
using nVQKORA000::tTimebaseEfficient;
using nVQKORA000::tTimebasePrecise;
using nVQKORAS100::tStatus;
typedef zorvikRegMaps::tDac38j84RegMap tMap;

namespace {
constexpr uint32_t kShift = 2;
constexpr uint32_t kConfig2 = 2;
constexpr uint32_t kConfig127 = 127;
constexpr uint32_t kResetBit = 1;

struct tAlarmRegister {
  uint32_t config;
  uint32_t writeFields;   // cleared by clearAlarms
  uint32_t alarmMask;     // tested by checkAlarms
};
// Each tested bit is also among the cleared ones, but not the reverse: register 108 clears 0xFF0D
// and tests only 0xF008, and register 109 clears all 16 bits and tests the low four.
const tAlarmRegister kAlarms[] = {
    {100, 0xFF0F, 0xFF0F}, {101, 0xFF0F, 0xFF0F}, {102, 0xFF0F, 0xFF0F},
    {103, 0xFF0F, 0xFF0F}, {108, 0xFF0D, 0xF008}, {109, 0xFFFF, 0x000F},
};
}  // namespace

// The last two numbers of each path are its enabled and disabled field values. Only A and D differ
// between the two; B and C hold 3 either way.
MainDacPrimitive::MainDacPrimitive(tMap& map, AdjustmentDac& mainAdjustDac,
                                   zorvikRegMaps::tZorvikAfeCpldRegMap& cpld)
    : mMap(map),
      mPathSelects{{&map.config34, &tMap::tConfig34::setDacADataPathSelect, 1, 3},
                   {&map.config34, &tMap::tConfig34::setDacBDataPathSelect, 3, 3},
                   {&map.config34, &tMap::tConfig34::setDacCDataPathSelect, 3, 3},
                   {&map.config34, &tMap::tConfig34::setDacDDataPathSelect, 0, 3}},
      mMainAdjustDac(mainAdjustDac),
      mDacReg(cpld.dacReg),
      mStaged(),
      mCommitted() {}

pix::tRegister<tMap>* MainDacPrimitive::config(uint32_t address, tStatus& status) {
  pix::tRegister<tMap>* r = chipRegister(mMap, address, kShift);
  if (r == nullptr) VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
  return r;
}

void MainDacPrimitive::writeBits(uint32_t address, uint32_t mask, uint32_t value, bool force,
                                 tStatus& status) {
  if (status.isFatal()) return;
  pix::tRegister<tMap>* r = config(address, status);
  if (r == nullptr) return;
  setBits(*r, mask, value);
  mMap.flushObject(*r, force, status);
}

void MainDacPrimitive::refresh(uint32_t address, tStatus& status) {
  if (status.isFatal()) return;
  pix::tRegister<tMap>* r = config(address, status);
  if (r != nullptr) mMap.refreshObject(*r, status);
}

// Pulses the reset bit in the CPLD for at least 25 ns, then sets up register 2 again.
void MainDacPrimitive::resetDac(tStatus& status) {
  if (status.isFatal()) return;
  setBits(mDacReg, kResetBit, kResetBit);
  mDacReg.flush(status, false);
  nVQKORA000::busyWait<tTimebasePrecise>(25, kNanosecond);
  if (status.isFatal()) return;
  setBits(mDacReg, kResetBit, 0);
  mDacReg.flush(status, false);
  // Forced, because the shadow may still hold this bit from before the reset and an unforced write
  // would then be dropped.
  writeBits(kConfig2, kResetBit, kResetBit, true, status);
  refresh(kConfig127, status);
  refresh(kConfig127, status);
}

void MainDacPrimitive::selfTest(tStatus& status) {
  if (status.isFatal()) return;
  refresh(kConfig127, status);
  if (status.isFatal()) return;
  // Tests bits 3 and 4 only, which must read 1 and 0: a shadow of 0x0009 passes, 0x0018 does not.
  if ((mMap.config127.shadow & kIdentityMask) != kIdentityValue) {
    VQ_SET_CODE(status, kCodeIdentityFailure);
  }
}

// Leaves the adjustment code at 0 and the link unconfigured. After an error nothing is committed,
// and the timer has no settling time to wait for.
void MainDacPrimitive::initialize(tStatus& status) {
  resetDac(status);
  selfTest(status);
  mStaged.adjustDacCode = 0;
  SettlingTimer timer;
  commit(true, timer, status);
  // The timer's destructor does not wait: the settle time passes here.
  timer.waitUntilSettled();
}

void MainDacPrimitive::reinitialize(tStatus& status) {
  mStaged.adjustDacCode = 0;
  initialize(status);
}

void MainDacPrimitive::deploy(const tSettings& settings, tStatus& status) {
  if (status.isFatal()) return;
  mStaged = settings;
}

// Writes the adjustment code and records it only on success. An unforced call returns early when
// the code equals that of a valid committed copy.
void MainDacPrimitive::commit(bool force, SettlingTimer& timer, tStatus& status) {
  if (status.isFatal()) return;
  if (!force && mCommitted.isValid() &&
      mStaged.adjustDacCode == mCommitted.committed().adjustDacCode) {
    return;
  }
  mCommitted.invalidate();
  const bool wrote = mMainAdjustDac.writeDac(mStaged.adjustDacCode, status);
  // A forced commit adds the 1000 ms even when writeDac reports that it wrote nothing.
  if (force || wrote) timer.addSettlingTime(kSettleMs);
  if (status.isNotFatal()) mCommitted.commit(mStaged);
}

MainDacPrimitive::tSettings MainDacPrimitive::readSettings(tStatus& status) const {
  return mCommitted.read(status);
}

// Forced, since the shadows may already read 0 while the chip has raised new alarms.
void MainDacPrimitive::clearAlarms(tStatus& status) {
  for (const tAlarmRegister& a : kAlarms) writeBits(a.config, a.writeFields, 0, true, status);
}

// Rereads all the registers before testing any, so a failed read ends the check instead of letting
// old shadows count as alarms. Several alarms give the same code as one.
void MainDacPrimitive::checkAlarms(tStatus& status) {
  if (status.isFatal()) return;
  for (const tAlarmRegister& a : kAlarms) refresh(a.config, status);
  if (status.isFatal()) return;
  for (const tAlarmRegister& a : kAlarms) {
    pix::tRegister<tMap>* r = config(a.config, status);
    if (r != nullptr && (r->shadow & a.alarmMask) != 0) VQ_SET_CODE(status, kCodeConverterAlarm);
  }
}

void MainDacPrimitive::clearAndCheckAlarms(tStatus& status) {
  const bool clean = status.isNotFatal();
  clearAlarms(status);
  // Gives a persisting fault 2 microseconds to raise its alarm again. The wait is skipped only if
  // the status was already fatal on entry.
  if (clean) nVQKORA000::busyWait<tTimebasePrecise>(2000, kNanosecond);
  checkAlarms(status);
}

void MainDacPrimitive::resetAndConfigureJesd(tStatus& status) {
  if (status.isFatal()) return;
  resetDac(status);
  configureJesd(status);
}

// Clears the alarm bit and looks again after 10 ms, until it stays clear or 1000 ms have passed.
void MainDacPrimitive::waitForAlarmClear(tStatus& status) {
  const nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSpin, tTimebasePrecise> deadline(
      dac38j84::kAlarmWaitMs, kMillisecond);
  for (;;) {
    // Sampled before the attempt, so one complete clear, sleep and read still follows the deadline
    // before the timeout is reported.
    const bool last = deadline.isExpired();
    writeBits(dac38j84::kAlarmRegister, dac38j84::kAlarmWaitBit, 0, true, status);
    nVQKORA000::sleepFor<tTimebaseEfficient>(dac38j84::kAlarmPollMs, kMillisecond);
    refresh(dac38j84::kAlarmRegister, status);
    if (status.isFatal()) return;
    if ((mMap.config108.shadow & dac38j84::kAlarmWaitBit) == 0) return;
    if (last) {
      VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
      return;
    }
  }
}

void MainDacPrimitive::configureJesd(tStatus& status) {
  for (uint32_t i = 0; i < dac38j84::kJesdStepCount && status.isNotFatal(); ++i) {
    const dac38j84::tJesdStep& s = dac38j84::kJesdSteps[i];
    switch (s.kind) {
      case dac38j84::kPathSelects:
        // Each path writes the shared register 34 at once, so the chip sees up to four writes in
        // the order A to D.
        for (MainDacPathSelectReg& p : mPathSelects) p.writeEnable(true, status);
        break;
      case dac38j84::kAlarmWait:
        waitForAlarmClear(status);
        break;
      // Forced and pending rows differ only in the last flag: a pending row whose bits the shadow
      // already holds is not sent.
      default:
        writeBits(s.config, s.mask, s.value, s.kind == dac38j84::kForced, status);
        break;
    }
  }
}

}  // namespace vqzorvikkbd
