/*
 * Builds, starts, checks and tears down the hardware objects of one board and passes settings on
 * to them. Settings go in through the deploy methods, which hand them to the objects, and commit
 * then has the objects apply them. An FPGA reload belongs between prepareFpgaReconfig and
 * finishFpgaReconfig; the latter swaps the FPGA object while the other objects live on. Some of
 * those hold pointers into the FPGA object, so withdrawFpga has to clear them before it is
 * deleted. mFpga can be null after a failed reload, and fpgaFor turns that into an error.
 */
#include "source/zorvikPrimitives/ZorvikPrimitives.h"

#include "source/hxfpga/ZorvikHXFpga.h"
#include "source/nonvolatileMemory/ZorvikNonvolatileMemory.h"
#include "source/zorvikPrimitives/primitiveCodes.h"
#include "vqkora/cppNewDelete/newDelete.h"

namespace vqzorvikkbd {

using nVQKORAS100::tStatus;

ZorvikPrimitives::ZorvikPrimitives(const ZorvikStaticDeviceCapabilities& capabilities,
                                   uint64_t bar0, tStatus& status)
    : mAddressMap(bar0),
      mFpga(nullptr),
      mFlashRegisters(nullptr),
      mStore(nullptr),
      mCpld(nullptr),
      mAdjustmentDacRegisters(nullptr),
      mRegistry(nullptr),
      mAdjustmentDacBank(nullptr),
      mMainDac(nullptr),
      mClocking(nullptr),
      mAfe(nullptr),
      mAuxIo(nullptr),
      mPfi(nullptr),
      mPathSelects{} {
  // The destructor cleans up after a failure in either step, since the constructor still completes
  // and unbuilt members stay null.
  build(capabilities, status);
  bringUp(status);
}

void ZorvikPrimitives::build(const ZorvikStaticDeviceCapabilities& capabilities,
                             tStatus& status) {
  if (status.isFatal()) return;
  mFpga = new (status, false) ZorvikFpga(mAddressMap.getRegisterWindows(),
                                         mAddressMap.getRegisterPortAddress(), status);
  if (status.isFatal()) return;
  // Kept on the heap as one record that the store points at, so a reload can refill it without
  // rebuilding the store.
  mFlashRegisters = new (status, false) S25FlashRegisterSet(
      makeS25FlashRegisterSet(*mFpga->getS25FlashRegMap()));
  if (status.isFatal()) return;
  mStore = new (status, false) ZorvikNonvolatileMemory(mFlashRegisters, status);
  if (status.isFatal()) return;
  mCpld = new (status, false) ZorvikCpld(mAddressMap.getLargeWindows());
  if (status.isFatal()) return;
  // Only the two chips the holder knows: any other variant would leave the
  // bank without a map.
  const uint32_t variant = capabilities.adjustmentDacVariant();
  if (variant != ZorvikAdjustmentDacRegisters::kVariantAd5664 &&
      variant != ZorvikAdjustmentDacRegisters::kVariantAd5686) {
    VQ_SET_CODE(status, kCodeUnknownAdjustmentDac);
    return;
  }
  mAdjustmentDacRegisters = new (status, false) ZorvikAdjustmentDacRegisters(variant, mCpld);
  if (status.isFatal()) return;
  mRegistry = new (status, false) ZorvikDeviceRegisters(mFpga, mCpld, mAdjustmentDacRegisters,
                                                        status);
  if (status.isFatal()) return;
  mAdjustmentDacBank =
      new (status, false) ZorvikAdjustmentDacBank(variant, *mAdjustmentDacRegisters, status);
  if (status.isFatal()) return;
  zorvikRegMaps::tZorvikAfeCpldRegMap& cpldMap = *mCpld->getAfeCpldRegMap();
  mMainDac = new (status, false)
      MainDacPrimitive(*mRegistry->getDac38j84RegMap(), *mAdjustmentDacBank->getDacA(), cpldMap);
  if (status.isFatal()) return;
  mClocking = new (status, false)
      ClockingPrimitive(capabilities.clockingOption(), *mRegistry->getLmk04828RegMap(),
                        *mAdjustmentDacBank->getDacB(), cpldMap.cpldClockingCtrl,
                        mFpga->getFpgaClockingCtrl());
  if (status.isFatal()) return;
  // The front end gets pointers into the main DAC's own path selects, so the main DAC has to
  // outlive it.
  for (uint32_t i = 0; i < 4; ++i) mPathSelects[i] = &mMainDac->getPathSelects()[i];
  mAfe = new (status, false) AfePrimitive(cpldMap, *mAdjustmentDacBank->getDacC(),
                                          *mAdjustmentDacBank->getDacD(), mPathSelects);
  if (status.isFatal()) return;
  mAuxIo = new (status, false) AuxIoPrimitive(cpldMap);
  if (status.isFatal()) return;
  mPfi = new (status, false) PfiPrimitive(cpldMap);
}

void ZorvikPrimitives::bringUp(tStatus& status) {
  if (status.isFatal()) return;
  // The CPLD's auxiliary interface is started before the first signature read, here and again
  // after a reload.
  mCpld->initializeAuxInterface(status);
  mCpld->checkSignature(status);
  mCpld->initialize(status);
  if (status.isNotFatal()) mStore->initialize(status);
  mClocking->initialize(status);
  mMainDac->initialize(status);
  if (status.isFatal()) return;
  mClocking->setMainDacPrimitive(mMainDac);
  mClocking->setFpga(mFpga);
  // Comes after the clock and DAC set-up, since selfTest and checkHardwareStatus treat an alarm
  // bit still standing as a failure.
  mFpga->clearClockingAlarm(status);
  mClocking->bringUpJesdLink(status);
  mAfe->initialize(status);
  mAuxIo->initialize(status);
  mPfi->initialize(status);
  mFpga->startPxiTriggerBlock(status);
  mFpga->createHXFpga(status);
}

ZorvikPrimitives::~ZorvikPrimitives() {
  // Exactly the reverse of the order in build, so each object goes before those it was given
  // references to.
  delete mPfi;
  delete mAuxIo;
  delete mAfe;
  delete mClocking;
  delete mMainDac;
  delete mAdjustmentDacBank;
  delete mRegistry;
  delete mAdjustmentDacRegisters;
  delete mCpld;
  delete mStore;
  delete mFlashRegisters;
  delete mFpga;
}

ZorvikFpga* ZorvikPrimitives::fpgaFor(tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (mFpga == nullptr) VQ_SET_CODE(status, kCodeNoFpgaObject);
  return mFpga;
}

void ZorvikPrimitives::selfTest(tStatus& status) {
  ZorvikFpga* fpga = fpgaFor(status);
  if (fpga == nullptr) return;
  fpga->selfTest(status);
  mCpld->selfTest(status);
  mClocking->checkIdentity(status);
  mMainDac->selfTest(status);
}

void ZorvikPrimitives::checkHardwareStatus(tStatus& status) {
  ZorvikFpga* fpga = fpgaFor(status);
  if (fpga == nullptr) return;
  uint8_t cpldFault = 0;
  fpga->checkHardwareStatus(cpldFault, status);
  // The CPLD is asked for details only when the FPGA reports a fault from it and the status is
  // still good.
  if (cpldFault != 0 && status.isNotFatal()) mCpld->checkHardwareStatus(status);
}

void ZorvikPrimitives::deployCommonSettings(vqzorvikkbdtypes::CommonSettings settings,
                                            tStatus& status) {
  // Looked up first, so a missing FPGA object or ADC leaves all five settings undeployed instead
  // of some of them.
  CalAdcPrimitive* calAdc = getCalAdcPrimitive(status);
  if (calAdc == nullptr) return;
  mClocking->deploy(settings.clocking, status);
  mMainDac->deploy(settings.mainDac, status);
  mAuxIo->deploy(settings.auxIoPower, status);
  mPfi->deploy(settings.pfi, status);
  calAdc->deploy(settings.calibrationAdc, status);
}

void ZorvikPrimitives::deployChannelSettings(uint32_t channel,
                                             vqzorvikkbdtypes::PerChannelSettings settings,
                                             tStatus& status) {
  if (status.isFatal()) return;
  mAfe->deploy(channel, settings.afe, status);
  // A missing engine host is no error here: the engine part goes nowhere.
  tStatus lookup;
  // Carries the caller's status in, so a failed front-end deploy also skips the engines, while a
  // missing host stays out of the caller's status.
  lookup.merge(status);
  ZorvikFpga* fpga = fpgaFor(lookup);
  ZorvikHXFpga* host = fpga == nullptr ? nullptr : fpga->getZorvikHXFpga(lookup);
  if (host != nullptr && lookup.isNotFatal()) {
    // The pointer leads into this call's own copy of the settings and is valid only until the
    // method returns.
    host->deployChannelSettings(channel, &settings.engine, status);
  }
}

void ZorvikPrimitives::commit(bool force, SettlingTimer& timer, tStatus& status) {
  ZorvikFpga* fpga = fpgaFor(status);
  if (fpga == nullptr) return;
  // The two lookups have their own statuses, so a missing ADC or engine host is skipped and the
  // rest is still committed.
  tStatus calAdcLookup;
  CalAdcPrimitive* calAdc = fpga->getCalAdcPrimitive(calAdcLookup);
  tStatus engineLookup;
  ZorvikHXFpga* engines = fpga->getZorvikHXFpga(engineLookup);   // none: its commit is skipped
  mClocking->commit(force, timer, status);
  mMainDac->commit(force, timer, status);
  if (calAdc != nullptr) calAdc->commit(force, status);
  mAfe->commit(force, timer, status);
  if (engines != nullptr) engines->commit(force, status);
  mAuxIo->commit(force, status);
  mPfi->commit(force, status);
}

void ZorvikPrimitives::resetDevice(SettlingTimer& timer, tStatus& status) {
  if (status.isFatal()) return;
  mAfe->resetDevice(timer, status);
}

void ZorvikPrimitives::prepareFpgaReconfig(tStatus& status) {
  if (status.isFatal()) return;
  // The clock enable is cleared and the trigger block stopped while the old FPGA object is still
  // in place; finishFpgaReconfig sets the enable again.
  mClocking->clearClockEnable(status);
  // After a reload that left no FPGA object there is no block to stop.
  if (mFpga != nullptr) mFpga->stopPxiTriggerBlock(status);
  mCpld->prepareReconfig(status);
}

void ZorvikPrimitives::withdrawFpga() {
  // Errors here are dropped, because the pointers have to go whatever the registry reports.
  tStatus dropped;
  mRegistry->withdrawFpga(dropped);
  *mFlashRegisters = S25FlashRegisterSet{nullptr, nullptr, nullptr, nullptr, nullptr};
  mClocking->setFpga(nullptr);
  tStatus noWrite;
  VQ_SET_CODE(noWrite, kCodeNoFpgaObject);   // takes the register without touching it
  mClocking->setFpgaClockingCtrl(nullptr, noWrite);
}

void ZorvikPrimitives::finishFpgaReconfig(tStatus& status) {
  mCpld->initializeAuxInterface(status);
  mCpld->checkSignature(status);
  ZorvikFpga* fresh = nullptr;
  if (status.isNotFatal()) {
    // The new object is built while the old one still exists. If its checks fail it still replaces
    // the old one, unregistered and with null flash registers, which is why getNonvolatileMemory
    // tests both.
    fresh = new (status, false) ZorvikFpga(mAddressMap.getRegisterWindows(),
                                           mAddressMap.getRegisterPortAddress(), status);
  }
  // Nothing may keep a pointer into the old object once it is gone, also
  // when no new one was built.
  withdrawFpga();
  delete mFpga;
  mFpga = fresh;
  if (status.isFatal()) return;
  mRegistry->setFpga(mFpga, status);
  if (status.isFatal()) return;
  // In place: the calibration store keeps this record's address.
  *mFlashRegisters = makeS25FlashRegisterSet(*mFpga->getS25FlashRegMap());
  mClocking->setFpgaClockingCtrl(mFpga->getFpgaClockingCtrl(), status);
  mClocking->setFpga(mFpga);
  // The new control register has to be in place first. The main DAC and the JESD link are
  // restarted only after the clock has been checked.
  mClocking->setClockEnable(status);
  if (status.isNotFatal()) mClocking->checkClockStable(status);
  mMainDac->reinitialize(status);
  mClocking->bringUpJesdLink(status);
  if (status.isNotFatal()) {
    // Unlike in bringUp, an engine host that fails does not fail the reload; the error stays in
    // engineHost.
    tStatus engineHost;
    mFpga->createHXFpga(engineHost);
  }
  mFpga->startPxiTriggerBlock(status);
  // Judges the finished state: link, alarms and chip identities must be right before the reload
  // counts as successful.
  selfTest(status);
}

AfePrimitive* ZorvikPrimitives::getAfePrimitive(tStatus& status) {
  return status.isFatal() ? nullptr : mAfe;
}

CalAdcPrimitive* ZorvikPrimitives::getCalAdcPrimitive(tStatus& status) {
  ZorvikFpga* fpga = fpgaFor(status);
  return fpga == nullptr ? nullptr : fpga->getCalAdcPrimitive(status);
}

iClockingPrimitive* ZorvikPrimitives::getClockingPrimitive(tStatus& status) {
  return status.isFatal() ? nullptr : mClocking;
}

MainDacPrimitive* ZorvikPrimitives::getMainDacPrimitive(tStatus& status) {
  return status.isFatal() ? nullptr : mMainDac;
}

ZorvikDeviceRegisters* ZorvikPrimitives::getPixDispatcher(tStatus& status) {
  return status.isFatal() ? nullptr : mRegistry;
}

NonvolatileMemory* ZorvikPrimitives::getNonvolatileMemory(tStatus& status) {
  if (status.isFatal()) return nullptr;
  // Its flash register set points nowhere while no FPGA object exists, and
  // after a reload whose new object failed its checks.
  const bool noFlashRegisters = mFlashRegisters != nullptr && mFlashRegisters->address == nullptr;
  if (mFpga == nullptr || noFlashRegisters) {
    VQ_SET_CODE(status, kCodeNoFpgaObject);
    return nullptr;
  }
  return mStore;
}

iEngineHost* ZorvikPrimitives::getZorvikHXFpga(tStatus& status) {
  ZorvikFpga* fpga = fpgaFor(status);
  return fpga == nullptr ? nullptr : fpga->getZorvikHXFpga(status);
}

// Takes no part in the status protocol: the pointer comes back even when the status is fatal, and
// is null only if build stopped before making it.
iPfiPrimitive* ZorvikPrimitives::getPfiPrimitive(tStatus&) { return mPfi; }

iAuxIoPrimitive* ZorvikPrimitives::getAuxIoPrimitive(tStatus&) { return mAuxIo; }

}  // namespace vqzorvikkbd
