/*
 * Stands in for the driver's set of board primitives: an installed factory builds it, and its
 * answers and errors come from one global configuration. Deploys fill staged copies, commit turns
 * them into committed ones, and the settings readers return the committed ones. Configuration is
 * read at the moment of each call, so construction codes and the staged PFI bits must be set
 * before the driver builds the set. Calls that log do so last, with the status they leave behind,
 * into a list shared by all sets.
 */
#include "primitiveSetDouble.h"

#include <atomic>

#include "host/threads.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {

using namespace vqzorvikkbd;

namespace {
// Read without a lock, unlike the log, so a test must not change it while another thread is inside
// a double.
PrimitiveSetDoubleConfig gConfig;
// Guards both vectors below. They grow and are cleared together, so entry i of one belongs to
// entry i of the other.
std::mutex gLogMutex;
std::vector<std::string> gLog;
std::vector<int> gMutexCounts;
std::atomic<int> gLive{0};

// Logs the code as it stands after any configured error was set: with resetCode -5 a reset entered
// without error leaves "resetDevice -5".
void note(const std::string& what, const nVQKORAS100::tStatus& status) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog.push_back(what + " " + std::to_string(status.getCode()));
  gMutexCounts.push_back(host::mutexesHeldByCaller());
}

// Capabilities and the number are ignored, so the same double is built for whatever device asks.
iPrimitiveSet* make(const ZorvikStaticDeviceCapabilities&, uint64_t, nVQKORAS100::tStatus& status) {
  // The driver allocates; a double allocated the same way is freed by it.
  return new (VQ_NEW_ARGS(status)) PrimitiveSetDouble(status);
}
}  // namespace

PrimitiveSetDoubleConfig& primitiveSetDoubleConfig() { return gConfig; }
std::vector<std::string> primitiveSetLog() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLog;
}
std::vector<int> primitiveSetMutexCounts() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gMutexCounts;
}
void clearPrimitiveSetLog() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog.clear();
  gMutexCounts.clear();
}
void installPrimitiveSetDouble() { setPrimitiveSetFactory(make); }
void uninstallPrimitiveSetDouble() { setPrimitiveSetFactory(nullptr); }
int livePrimitiveSets() { return gLive.load(); }

// An error code does not stop the construction: the object exists and is counted, so its later
// destruction balances gLive.
PrimitiveSetDouble::PrimitiveSetDouble(tStatus& status) {
  ++gLive;
  staged.pfi.value = gConfig.stagedPfi;
  if (gConfig.constructCode != 0) VQ_SET_CODE(status, gConfig.constructCode);
  // The hook runs before "construct" is logged, so whatever it logs itself comes first.
  if (gConfig.duringConstruction != nullptr) gConfig.duringConstruction();
  note("construct", status);
}

// Pairs with the driver allocation in make. The destructor is virtual, so a delete through the
// interface also ends up here.
void PrimitiveSetDouble::operator delete(void* address) {
  nVQKORA000::freeAllocation(address);
}

PrimitiveSetDouble::~PrimitiveSetDouble() {
  --gLive;
  // A destructor is given no status, so a fresh one is logged.
  note("destroy", tStatus());
}

void PrimitiveSetDouble::prepareFpgaReconfig(tStatus& status) { note("prepareFpgaReconfig", status); }
void PrimitiveSetDouble::finishFpgaReconfig(tStatus& status) { note("finishFpgaReconfig", status); }

// The settle time is added even when the reset then reports an error. A fatal status on entry adds
// none and keeps its code, but the call is still logged.
void PrimitiveSetDouble::resetDevice(SettlingTimer& timer, tStatus& status) {
  if (status.isNotFatal()) {
    timer.addSettlingTime(gConfig.resetSettleMs);
    if (gConfig.resetCode != 0) VQ_SET_CODE(status, gConfig.resetCode);
  }
  note("resetDevice", status);
}

void PrimitiveSetDouble::selfTest(tStatus& status) {
  if (status.isFatal()) return;
  if (gConfig.selfTestCode != 0) VQ_SET_CODE(status, gConfig.selfTestCode);
  note("selfTest", status);
}

void PrimitiveSetDouble::checkHardwareStatus(tStatus& status) {
  if (status.isFatal()) return;
  if (gConfig.hardwareStatusCode != 0) VQ_SET_CODE(status, gConfig.hardwareStatusCode);
  note("checkHardwareStatus", status);
}

// Replaces the whole staged struct, including the PFI bits set at construction. With deployCode
// set, the earlier staged settings stay.
void PrimitiveSetDouble::deployCommonSettings(vqzorvikkbdtypes::CommonSettings settings,
                                              tStatus& status) {
  if (status.isNotFatal()) {
    if (gConfig.deployCode != 0) {
      VQ_SET_CODE(status, gConfig.deployCode);
    } else {
      staged = settings;
    }
  }
  note("deployCommonSettings", status);
}

// The set is its own clocking, PFI and auxiliary-power primitive, so these getters return this,
// converted to the interface asked for.
iClockingPrimitive* PrimitiveSetDouble::getClockingPrimitive(tStatus& status) {
  return status.isFatal() ? nullptr : this;
}
iPfiPrimitive* PrimitiveSetDouble::getPfiPrimitive(tStatus& status) {
  return status.isFatal() ? nullptr : this;
}
iAuxIoPrimitive* PrimitiveSetDouble::getAuxIoPrimitive(tStatus& status) {
  return status.isFatal() ? nullptr : this;
}
iEngineHost* PrimitiveSetDouble::getZorvikHXFpga(tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (gConfig.engineHost == nullptr) VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
  return gConfig.engineHost;
}

// Has no engines to give in any case; a fatal status on entry keeps its own code.
ZorvikHXFpga* EngineHostDouble::getEngines(nVQKORAS100::tStatus& status) {
  if (status.isNotFatal()) VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
  return nullptr;
}

NonvolatileMemory* PrimitiveSetDouble::getNonvolatileMemory(tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (gConfig.nonvolatileMemory == nullptr) VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
  return gConfig.nonvolatileMemory;
}

vqpelotools::tPixDispatcher* PrimitiveSetDouble::getPixDispatcher(tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (gConfig.pixDispatcher == nullptr) VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
  return gConfig.pixDispatcher;
}

// Before the first commit this reports an error and still returns the value-initialised committed
// copy, so callers must look at the status.
template <class Settings>
Settings StagedPartDouble<Settings>::read(nVQKORAS100::tStatus& status) const {
  if (!valid) VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
  return committed;
}

// Only channels 0 and 1 exist. Channel 2 reports kStatusInvalidForDevice and stages nothing.
void AfeDouble::deploy(uint32_t channel, const vqzorvikkbdtypes::AfeChanSettings& s,
                       nVQKORAS100::tStatus& status) {
  if (status.isNotFatal()) {
    if (channel < 2) {
      channels[channel].staged = s;
    } else {
      VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    }
  }
  note("deployAfe", status);
}

vqzorvikkbdtypes::AfeChanSettings AfeDouble::readSettings(uint32_t channel,
                                                         nVQKORAS100::tStatus& status) {
  // A channel out of range returns these empty settings along with the error.
  vqzorvikkbdtypes::AfeChanSettings out{};
  if (channel < 2) {
    out = channels[channel].read(status);
  } else {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
  }
  note("readAfe", status);
  return out;
}

void CalAdcDouble::deploy(const vqzorvikkbdtypes::CalibrationAdcSettings& s,
                          nVQKORAS100::tStatus& status) {
  if (status.isNotFatal()) part.staged = s;
  note("deployCalAdc", status);
}

// The result depends neither on deployed settings nor on a commit, only on the configuration.
uint32_t CalAdcDouble::readConversion(nVQKORAS100::tStatus& status) {
  note("readCalAdc", status);
  return status.isFatal() ? 0 : gConfig.conversion;
}

void MainDacDouble::deploy(const vqzorvikkbdtypes::MainDacSettings& s,
                           nVQKORAS100::tStatus& status) {
  if (status.isNotFatal()) part.staged = s;
  note("deployMainDac", status);
}

vqzorvikkbdtypes::MainDacSettings MainDacDouble::readSettings(nVQKORAS100::tStatus& status) const {
  const vqzorvikkbdtypes::MainDacSettings out = part.read(status);
  note("readMainDac", status);
  return out;
}

// Only the front-end part of the settings is used. One call logs two lines, "deployAfe" and then
// "deployChannelSettings", with the same code.
void PrimitiveSetDouble::deployChannelSettings(uint32_t channel,
                                               vqzorvikkbdtypes::PerChannelSettings settings,
                                               tStatus& status) {
  afe.deploy(channel, settings.afe, status);
  note("deployChannelSettings", status);
}

void PrimitiveSetDouble::commit(bool force, SettlingTimer& timer, tStatus& status) {
  if (status.isNotFatal()) {
    // Clocking is staged inside the common settings, so it must be copied over first, or the
    // commit would publish a stale copy.
    clocking.staged = staged.clocking;
    clocking.commit();
    // Both channels become valid, even one that was never deployed; that one reads back its
    // default settings.
    for (auto& channel : afe.channels) channel.commit();
    calAdc.part.commit();
    mainDac.part.commit();
    timer.addSettlingTime(gConfig.commitSettleMs);
    // Set after the copies, so a commit that reports an error has still changed what the readers
    // return.
    if (gConfig.commitCode != 0) VQ_SET_CODE(status, gConfig.commitCode);
  }
  note(force ? "commit forced" : "commit", status);
}

iAfePrimitive* PrimitiveSetDouble::getAfePrimitive(tStatus& status) {
  return status.isFatal() ? nullptr : &afe;
}
iMainDacPrimitive* PrimitiveSetDouble::getMainDacPrimitive(tStatus& status) {
  return status.isFatal() ? nullptr : &mainDac;
}
iCalAdcPrimitive* PrimitiveSetDouble::getCalAdcPrimitive(tStatus& status) {
  if (status.isFatal()) return nullptr;
  if (gConfig.calAdcCode != 0) {
    VQ_SET_CODE(status, gConfig.calAdcCode);
    return nullptr;
  }
  return &calAdc;
}

// Returns the committed clocking while compareSettings looks at the staged one. After a deploy
// without a commit, the new settings compare equal but the old ones are read back.
vqzorvikkbdtypes::ClockingSettings PrimitiveSetDouble::readSettings(tStatus& status) const {
  const vqzorvikkbdtypes::ClockingSettings out = clocking.read(status);
  note("readClocking", status);
  return out;
}

bool PrimitiveSetDouble::compareSettings(const vqzorvikkbdtypes::ClockingSettings& s) const {
  return s == staged.clocking;
}
// Changes the clocking part alone; the PFI and auxiliary-power parts of the staged settings stay.
void PrimitiveSetDouble::deploy(const vqzorvikkbdtypes::ClockingSettings& s, tStatus& status) {
  if (status.isNotFatal()) staged.clocking = s;
  note("deployClocking", status);
}
// Bits are only added: 0x01 merged with staged 0x04 gives 0x05.
void PrimitiveSetDouble::mergeSettings(vqzorvikkbdtypes::PfiSettings& s) const {
  s.value |= staged.pfi.value;
}
bool PrimitiveSetDouble::compareSettings(const vqzorvikkbdtypes::AuxIoPowerSettings& s) const {
  return s == staged.auxIoPower;
}

}  // namespace vqtest
