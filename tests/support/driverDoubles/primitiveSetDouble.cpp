#include "primitiveSetDouble.h"

#include <atomic>

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {

using namespace vqzorvikkbd;

namespace {
PrimitiveSetDoubleConfig gConfig;
std::mutex gLogMutex;
std::vector<std::string> gLog;
std::atomic<int> gLive{0};

void note(const std::string& what, const nVQKORAS100::tStatus& status) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog.push_back(what + " " + std::to_string(status.getCode()));
}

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
void clearPrimitiveSetLog() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog.clear();
}
void installPrimitiveSetDouble() { setPrimitiveSetFactory(make); }
void uninstallPrimitiveSetDouble() { setPrimitiveSetFactory(nullptr); }
int livePrimitiveSets() { return gLive.load(); }

PrimitiveSetDouble::PrimitiveSetDouble(tStatus& status) {
  ++gLive;
  staged.pfi.value = gConfig.stagedPfi;
  if (gConfig.constructCode != 0) VQ_SET_CODE(status, gConfig.constructCode);
  note("construct", status);
}

void PrimitiveSetDouble::operator delete(void* address) {
  nVQKORA000::freeAllocation(address);
}

PrimitiveSetDouble::~PrimitiveSetDouble() {
  --gLive;
  note("destroy", tStatus());
}

void PrimitiveSetDouble::prepareFpgaReconfig(tStatus& status) { note("prepareFpgaReconfig", status); }
void PrimitiveSetDouble::finishFpgaReconfig(tStatus& status) { note("finishFpgaReconfig", status); }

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

bool PrimitiveSetDouble::compareSettings(const vqzorvikkbdtypes::ClockingSettings& s) const {
  return s == staged.clocking;
}
void PrimitiveSetDouble::deploy(const vqzorvikkbdtypes::ClockingSettings& s, tStatus& status) {
  if (status.isNotFatal()) staged.clocking = s;
  note("deployClocking", status);
}
void PrimitiveSetDouble::mergeSettings(vqzorvikkbdtypes::PfiSettings& s) const {
  s.value |= staged.pfi.value;
}
bool PrimitiveSetDouble::compareSettings(const vqzorvikkbdtypes::AuxIoPowerSettings& s) const {
  return s == staged.auxIoPower;
}

}  // namespace vqtest
