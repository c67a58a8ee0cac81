/*
 * Validates a loaded FPGA image and drives its transceivers, clocking alarms and PXI trigger block
 * through the register maps in mRegisters. The constructor checks signature and revision first,
 * and creates the register port and calibration ADC only when both pass. The engine host comes
 * later, through createHXFpga, and needs the port. mMgtUp and mPxiTriggerPresent record what the
 * start-up steps found; checkMgtStatus and stopPxiTriggerBlock decide by them. Waits for a
 * register bit are busy polls with a time limit, and errors gather in the caller's status.
 */
#include "source/zorvikPrimitives/ZorvikFpga.h"

#include "source/hxfpga/ZorvikHXFpga.h"
#include "source/zorvikPrimitives/primitiveCodes.h"
#include "source/zorvikPrimitives/registerActions.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/time/tTimeout.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;
using nVQKORA000::kMillisecond;
using nVQKORA000::tTimebasePrecise;

namespace {

// Reads the register over and over, without sleeping, until all of `bits`
// read as `want` or the time is up; the read after the deadline decides.
template <class tReg>
bool spinUntil(tReg& r, uint32_t bits, uint32_t want, tStatus& status) {
  if (status.isFatal()) return false;
  const nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSpin, tTimebasePrecise> deadline(
      ZorvikFpga::kPollTimeoutMs, kMillisecond);
  for (;;) {
    // Sampled before the read, so a thread held up past the deadline still gets one more read
    // before it reports a timeout.
    const bool expired = deadline.isExpired();
    const uint32_t value = readRegister(r, status);
    if (status.isFatal()) return false;
    if ((value & bits) == want) return true;
    if (expired) break;
  }
  VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
  return false;
}

void sleepMs(uint64_t ms, tStatus& status) {
  if (status.isFatal()) return;
  nVQKORA000::sleepFor<tTimebasePrecise>(ms, kMillisecond);
}

}  // namespace

ZorvikFpga::ZorvikFpga(pix::RegisterWindow* windows, uint64_t registerPortAddress,
                       tStatus& status)
    : mRegisters(windows),
      mPortAccessor(registerPortAddress, vqregport::RegisterPort::kBlockSize),
      mRegisterPort(nullptr),
      mHXFpga(nullptr),
      mCalAdc(nullptr),
      mMgtUp(0),
      mPxiTriggerPresent(0) {
  checkSignature(status);
  checkRevision(status);
  if (status.isFatal()) return;
  // An image without a usable register port is accepted: it has no engine host.
  tStatus portStatus;
  // The port reports into portStatus, so its failure only leaves mRegisterPort null; a failed
  // allocation still goes to the caller's status.
  mRegisterPort = new (status, false) vqregport::RegisterPort(&mPortAccessor, portStatus);
  if (mRegisterPort != nullptr && portStatus.isFatal()) {
    delete mRegisterPort;
    mRegisterPort = nullptr;
  }
  if (status.isFatal()) return;
  mCalAdc = new (status, false) CalAdcPrimitive(*mRegisters.getZorvikRegMap());
  if (mCalAdc != nullptr) mCalAdc->initialize(status);
}

ZorvikFpga::~ZorvikFpga() {
  delete mCalAdc;
  // The host was built on the register port, so it goes before the port; the port's accessor is a
  // member and outlives this body.
  delete mHXFpga;
  delete mRegisterPort;
}

void ZorvikFpga::checkSignature(tStatus& status) {
  if (status.isFatal()) return;
  const uint32_t signature = readRegister(mRegisters.getZorvikRegMap()->signatureReg, status);
  if (status.isNotFatal() && signature != kSignature) VQ_SET_CODE(status, kCodeIdentityFailure);
}

void ZorvikFpga::checkRevision(tStatus& status) {
  if (status.isFatal()) return;
  zorvikRegMaps::tZorvikRegMap& map = *mRegisters.getZorvikRegMap();
  const uint32_t revision = readRegister(map.revisionReg, status);
  const uint32_t oldest = readRegister(map.oldestCompatRev, status);
  if (status.isFatal()) return;
  // An image that claims to be compatible only from a revision above its own is rejected first.
  // For the rest, revision 0x16042109 with oldest 0x16042109 passes, an oldest of 0x17042715 is
  // too new, and revision 0x16042108 with an oldest no higher is too old.
  if (oldest > revision) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
  } else if (oldest >= kFirstUnsupportedCompatRevision) {
    VQ_SET_CODE(status, kCodeFpgaRevisionTooNew);
  } else if (revision < kOldestSupportedRevision) {
    VQ_SET_CODE(status, kCodeFpgaRevisionTooOld);
  }
}

void ZorvikFpga::selfTest(tStatus& status) {
  checkSignature(status);
  checkRevision(status);
  if (status.isFatal()) return;
  const uint32_t alarms = readRegister(mRegisters.getZorvikRegMap()->fpgaClockingAlarms, status);
  if (status.isNotFatal() && (alarms & kClockingAlarmBits)) {
    VQ_SET_CODE(status, kCodeIdentityFailure);
  }
  checkMgtStatus(true, status);
}

void ZorvikFpga::checkHardwareStatus(uint8_t& cpldFault, tStatus& status) {
  cpldFault = 0;
  if (status.isFatal()) return;
  zorvikRegMaps::tZorvikRegMap& map = *mRegisters.getZorvikRegMap();
  const uint32_t errors = readRegister(map.errorStatusReg, status);
  if (status.isFatal()) return;
  // The detailed alarm register is read only when the summary bit is set, and a summary bit with
  // no alarm bit behind it is no error.
  if (errors & kErrorClockingAlarm) {
    const uint32_t alarms = readRegister(map.fpgaClockingAlarms, status);
    if (status.isNotFatal() && (alarms & kClockingAlarmBits)) {
      VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
    }
  }
  cpldFault = (errors & kErrorCpldFault) ? 1 : 0;
}

void ZorvikFpga::clearClockingAlarm(tStatus& status) {
  pulseBits(mRegisters.getZorvikRegMap()->fpgaClockingAlarmsClear, kClockingAlarmClear, status);
}

void ZorvikFpga::initializeMgt(tStatus& status) {
  if (status.isFatal()) return;
  runMgtBringUp(status);
  // A failed bring-up also clears an earlier success, which changes the pattern that
  // checkMgtStatus expects.
  mMgtUp = status.isFatal() ? 0 : 1;
}

// A fatal status ends the sequence where it stands; nothing is rolled back. Reads come before the
// bit changes because setBits edits the shadow and a flush writes the whole register, so a stale
// shadow would overwrite the other bits.
void ZorvikFpga::runMgtBringUp(tStatus& status) {
  zorvikRegMaps::tJesdMgtControlRegMap& mgt = *mRegisters.getJesdMgtControlRegMap();
  auto& qpll = mgt.mgtQPllControl;
  auto& txReset = mgt.mgtTxResetControl;
  auto& transmitter = mgt.mgtTransmitterControl;
  auto& transceiver = mgt.mgtTxTransceiverControl;
  enum : uint32_t {
    kQpllReset = 1u << 0,
    kQpllLock = 1u << 1,
    kQpllFlag2 = 1u << 2,
    kQpllFlag3 = 1u << 3,
    kQpllPowerUp = 1u << 16,
    kTxResetHold = 1u << 4,
    kTxResetRelease = 1u << 5,
    kTxResetDoneMask = 0xFFFF0000u,
    kTxResetDone = 0x000F0000u,
    kTransmitterEnable = 1u << 0,
    kTransmitterStrobe = 1u << 4,
    kTransmitterReady = 1u << 9,
  };
  // 1-3: power the QPLL up, let it come up.
  readRegister(qpll, status);
  pulseBits(qpll, kQpllPowerUp, status);
  sleepMs(100, status);
  if (status.isFatal()) return;
  if (readRegister(qpll, status) & kQpllFlag3) VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
  if (status.isFatal()) return;
  // 4-7: reset the QPLL and hold the TX reset, then release the QPLL.
  readRegister(qpll, status);
  pulseBits(qpll, kQpllReset, status);
  readRegister(txReset, status);
  pulseBits(txReset, kTxResetHold, status);
  sleepMs(1, status);
  if (status.isFatal()) return;
  setBits(qpll, kQpllReset, 0);
  qpll.flush(status, false);
  if (!spinUntil(qpll, kQpllLock, kQpllLock, status)) return;
  // 8-10: keep it powered (the poll may have read bit 16 back as 0).
  pulseBits(qpll, kQpllPowerUp, status);
  sleepMs(50, status);
  if (status.isFatal()) return;
  if (readRegister(qpll, status) & (kQpllFlag2 | kQpllFlag3)) {
    VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
  }
  if (status.isFatal()) return;
  // 11-12: release the TX reset.
  setBits(txReset, kTxResetHold | kTxResetRelease, kTxResetRelease);
  txReset.flush(status, false);
  // The whole upper half is compared, not just the done bits: 0x000F0020 passes, while 0x001F0020
  // keeps polling until the time is up.
  if (!spinUntil(txReset, kTxResetDoneMask, kTxResetDone, status)) return;
  // 13: transceiver settings.
  readRegister(transceiver, status);
  setBits(transceiver, 0xFu << 16, 6u << 16);
  setBits(transceiver, 0x1Fu, 0xCu);
  setBits(transceiver, 1u << 24, 0);
  // The three field changes leave in one write: a shadow of 0x010F001F goes out as 0x0006000C.
  transceiver.flush(status, false);
  // 14-16: enable the transmitter, wait for it, strobe.
  readRegister(transmitter, status);
  pulseBits(transmitter, kTransmitterEnable, status);
  if (!spinUntil(transmitter, kTransmitterReady, kTransmitterReady, status)) return;
  pulseBits(transmitter, kTransmitterStrobe, status);
  if (status.isFatal()) return;
  setBits(transmitter, kTransmitterStrobe, 0);
  transmitter.flush(status, false);
}

void ZorvikFpga::checkMgtStatus(bool linkExpected, tStatus& status) {
  if (status.isFatal()) return;
  const uint32_t value =
      readRegister(mRegisters.getJesdMgtControlRegMap()->mgtTransmitterControl, status);
  if (status.isFatal()) return;
  // Bits 8 to 10 must match exactly. A transmitter that is up with a link reads 0x600 in them, one
  // that is up without an expected link 0x200, and one not brought up 0x100, so an unexpected link
  // fails too.
  const uint32_t want8 = mMgtUp ? 0 : 1;
  const uint32_t want9 = mMgtUp ? 1 : 0;
  const uint32_t want10 = (mMgtUp && linkExpected) ? 1 : 0;
  if (((value >> 8) & 1u) != want8 || ((value >> 9) & 1u) != want9 ||
      ((value >> 10) & 1u) != want10) {
    VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
  }
}

bool ZorvikFpga::hasPxiTriggerBlock(tStatus& status) {
  auto& control = mRegisters.getZorvikRegMap()->pxiTrigControl;
  readRegister(control, status);
  // Uses the shadow that the read has just filled: 0xEA001000 shifted right by 24 gives 0xEA. The
  // result counts only while the status is not fatal.
  return (control.shadow >> 24) == kPxiTriggerIdentity;
}

void ZorvikFpga::startPxiTriggerBlock(tStatus& status) {
  if (status.isFatal()) return;
  mPxiTriggerPresent = hasPxiTriggerBlock(status) ? 1 : 0;
  if (status.isFatal() || !mPxiTriggerPresent) return;
  auto& control = mRegisters.getZorvikRegMap()->pxiTrigControl;
  setBits(control, kPxiStart, kPxiStart);
  // Forced, because the shadow was just read from the register and may already hold the start bit,
  // in which case an unforced flush would write nothing.
  control.flush(status, true);
  if (!spinUntil(control, kPxiDone, kPxiDone, status)) return;
  setBits(control, kPxiStart | kPxiStop | kPxiRun, kPxiRun);
  control.flush(status, false);
  const uint32_t value = readRegister(control, status);
  if (status.isFatal()) return;
  // Run must read back as 1 and done as 0 again, so a block that still shows the done bit of the
  // start step is refused.
  if (!(value & kPxiRun) || (value & kPxiDone)) {
    VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
  }
}

void ZorvikFpga::stopPxiTriggerBlock(tStatus& status) {
  if (status.isFatal() || !mPxiTriggerPresent) return;
  auto& control = mRegisters.getZorvikRegMap()->pxiTrigControl;
  setBits(control, kPxiStop, kPxiStop);
  control.flush(status, true);
  spinUntil(control, kPxiDone, kPxiDone, status);
}

void ZorvikFpga::createHXFpga(tStatus& status) {
  // Without a port this returns with no error, and getZorvikHXFpga later reports not found.
  if (status.isFatal() || mRegisterPort == nullptr) return;
  ZorvikHXFpga* fresh = new (status, false) ZorvikHXFpga(mRegisterPort);
  if (fresh == nullptr) return;
  delete mHXFpga;
  // Stored before initialize, so a host whose initialisation failed stays owned here and is still
  // handed out by getZorvikHXFpga.
  mHXFpga = fresh;
  mHXFpga->initialize(status);
}

CalAdcPrimitive* ZorvikFpga::getCalAdcPrimitive(tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (mCalAdc == nullptr) VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
  return mCalAdc;
}

ZorvikHXFpga* ZorvikFpga::getZorvikHXFpga(tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (mHXFpga == nullptr) VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
  return mHXFpga;
}

void ZorvikFpga::registerRegMaps(vqpelotools::tPixDispatcher& registry, tStatus& status) {
  mRegisters.registerRegMaps(registry, status);
}

void ZorvikFpga::unregisterRegMaps(vqpelotools::tPixDispatcher& registry, tStatus& status) {
  mRegisters.unregisterRegMaps(registry, status);
}

}  // namespace vqzorvikkbd
