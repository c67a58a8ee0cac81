/*
 * Loads and unloads the driver. The entry point brings up the C++ run time, fills the kernel
 * layer's record with callbacks and registers it, then registers the bus driver record;
 * unloadDriver takes both down and finalizes the run time last. The tables defined here connect
 * the bus services to the device binding callbacks, and the ID macros keep the wording of the
 * identification texts the same in each table.
 */
#include "objects/codegen/vq_zorvik_kbd/vqy13k_linuxEntry.h"

#include "vqkora/cppRuntime/cppRunTime.h"
#include "vqkora/driver/tDevice.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using nVQKORA000::tDevice;

#define VQ_DEVICE_ID(sub) "0x7E57 0x5B5B 0x7E57 " sub " none none"
#define VQ_ALL_DEVICE_IDS(prefix, suffix)                                       \
  prefix VQ_DEVICE_ID("0x3A05") suffix prefix VQ_DEVICE_ID("0x3A06") suffix     \
  prefix VQ_DEVICE_ID("0x3A07") suffix prefix VQ_DEVICE_ID("0x3A08") suffix     \
  prefix VQ_DEVICE_ID("0x3A09") suffix prefix VQ_DEVICE_ID("0x3A0A") suffix

// The closing null ends the list for gBusDriverRecord, which is given no count.
const char* const kDeviceIdStrings[kSupportedBoardCount + 1] = {
    "pci:" VQ_DEVICE_ID("0x3A05"), "pci:" VQ_DEVICE_ID("0x3A06"),
    "pci:" VQ_DEVICE_ID("0x3A07"), "pci:" VQ_DEVICE_ID("0x3A08"),
    "pci:" VQ_DEVICE_ID("0x3A09"), "pci:" VQ_DEVICE_ID("0x3A0A"),
    nullptr,
};

char gBusServicesDeviceIdTable[] =
    "nVQDVX100_beginDeviceIDTable\n" VQ_ALL_DEVICE_IDS("pci:", "\n")
    "nVQDVX100_endDeviceIDTable\n";

char gKernelPciIdTable[] =
    "nVQKIX200_beginPCIIDTable\n" VQ_ALL_DEVICE_IDS("", "\n")
    "nVQKIX200_endPCIIDTable\n";

#undef VQ_ALL_DEVICE_IDS
#undef VQ_DEVICE_ID

nVQKIX200_tDriverRecord* gDriverRecord = nullptr;

namespace {
void emptyFdoOperation(void*) {}
}  // namespace

nDVX_tFDOOperationTable gFdoOperations = {
    sizeof(nDVX_tFDOOperationTable), emptyFdoOperation, tDevice::removeFDOWaitForChildren,
    fdoEnumerateChildrenCallback,    {nullptr, nullptr},
};

nDVX_tPDOOperationTable gPdoOperations = {
    sizeof(nDVX_tPDOOperationTable), pdoRemovedCallback, nullptr, {},
};

nDVX_tDriverRecord gBusDriverRecord = {
    VQ_COMPONENT, addFDOCallback, kDeviceIdStrings, {},
};

void driverEntryHook(nVQKORAS100::tStatus&) {}
void driverExitHook() {}

bool translateKixStatus(int32_t kixResult, nVQKORAS100::tStatus& status, uint64_t line) {
  return status.setCode(nVQKORA000::translateKixStatus(kixResult), VQ_COMPONENT,
                        "objects/codegen/vq_zorvik_kbd/tInterface_zorvik.cpp", line);
}

void unloadDriver(nVQKIX200_tDriverRecord* record) {
  nVQKIX200_unregisterDriver(record);
  // The devices have to go before the run time that their C++ code depends on is finalized.
  nDVX_prepareToUnloadAndDestroyDevices(&gBusDriverRecord);
  nDVX_unregisterDriver(&gBusDriverRecord);
  gDriverRecord = nullptr;
  driverExitHook();
  nVQKORA000::finalizeCPPRunTime();
}

}  // namespace vqzorvikkbd

extern "C" int32_t nVQKORA200_driverEntry(nVQKIX200_tDriverRecord* record) {
  using namespace vqzorvikkbd;
  nVQKORAS100::tStatus status;
  nVQKORA000::initializeCPPRunTime();
  driverEntryHook(status);
  // Any nonzero code stops the load here, before anything is registered, so only the run time
  // needs undoing.
  if (status.getCode() != 0) {
    const int32_t result = nVQKORA000::toKixStatus(status.getCode());
    nVQKORA000::finalizeCPPRunTime();
    return result;
  }

  record->name = VQ_COMPONENT;
  tDevice::installCallbacks(*record);
  record->unload = unloadDriver;
  record->addDevice = addPCIDevice;
  // Set before registration, because addPCIDevice needs gDriverRecord to register interfaces and
  // may be called as soon as the kernel layer knows the driver.
  gDriverRecord = record;

  const int32_t result = nVQKIX200_registerDriver(record);
  // Only negative results are failures; zero or above goes back to the caller unchanged.
  if (result < 0) {
    // Nothing stays registered: the word must not name a record the
    // kernel layer refused.
    gDriverRecord = nullptr;
    driverExitHook();
    nVQKORA000::finalizeCPPRunTime();
    return result;
  }
  nDVX_registerDriver(&gBusDriverRecord);
  return result;
}
