// Binding to offered PCI functions: the six boards by their ID quadruple,
// one MSI vector when the platform grants it, the board device on its
// physical device object, its interface, properties and the user-space
// notification; and the bus-services callbacks.
#include "objects/codegen/vq_zorvik_kbd/vqy13k_linuxEntry.h"
#include "source/ZorvikDevice.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_pci.h"
#include "vqkora/kix/nVQKIX_registration.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

using namespace nVQKORA000;

namespace {

// Three 64-bit words: the device pointer, the ID string pointer and a null. Creation and both ways
// of destroying the object have to use the same size, so a further word means raising this
// constant.
constexpr uint64_t kBoardPrivateSize = 24;
constexpr uint16_t kFirstSubsystemId = 0x3A05;

// Vendor in bits 0-15, device 16-31, subsystem vendor 32-47, subsystem 48-63.
constexpr uint64_t quadruple(uint16_t subsystemId) {
  // Each ID is 64 bits wide before its shift, as the upper two would not fit otherwise. Subsystem
  // 0x3A05 gives 0x3A057E575B5B7E57, the same layout addPCIDevice builds from the block for its
  // comparison.
  return 0x7E57ull | 0x5B5Bull << 16 | 0x7E57ull << 32 | uint64_t{subsystemId} << 48;
}

ZorvikDevice* deviceOfPdo(void* pdo) {
  auto* record = static_cast<uint64_t*>(static_cast<nDVX_tDeviceObject*>(pdo)->privateRecord);
  return reinterpret_cast<ZorvikDevice*>(record[0]);
}

}  // namespace

void fillPCIInfoBlock(const nVQKIX200_tPCIRecord& k, void* contextWord,
                      nVQKORA000::tPCIInfoBlock& block) {
  block = tPCIInfoBlock{};
  block.version = tPCIInfoBlock::kVersion;
  block.busRecord.contextWord = reinterpret_cast<uint64_t>(contextWord);
  block.busRecord.pciHandle = k.pciHandle;
  block.busRecord.driverName = VQ_COMPONENT;
  block.busNumber = static_cast<uint8_t>(k.bus);
  block.deviceNumber = static_cast<uint8_t>(k.device);
  block.functionNumber = static_cast<uint8_t>(k.function);
  block.vendorId = k.vendorId;
  block.deviceId = k.deviceId;
  block.subsystemVendorId = k.subsystemVendorId;
  block.subsystemId = k.subsystemId;
  block.revision = k.revision;
  block.numaNode = static_cast<uint32_t>(k.numaNode);
  for (uint32_t i = 0; i < 6; ++i) {
    const nVQKIX200_tPCIBar& bar = k.bars[i];
    block.barLow[i] = tPCIBarLow{static_cast<uint32_t>(bar.start), static_cast<uint32_t>(bar.size)};
    if ((bar.flags & kVQKIXBarIOPorts) != 0) {
      // The typed lists are packed, so their index is not the BAR number: memory at BAR 0 and BAR
      // 2 with BAR 1 unused fills memoryBars[0] and [1], count 2. A BAR with neither flag appears
      // in barLow alone.
      block.ioBars[block.ioBarCount++] = tPCIBarEntry{bar.start, bar.size, 0};
    } else if ((bar.flags & kVQKIXBarMemory) != 0) {
      block.memoryBars[block.memoryBarCount++] = tPCIBarEntry{bar.start, bar.size, 0};
    }
  }
  if ((k.interruptFlags & kVQKIXLineInterrupt) != 0) {
    block.interruptKind = tPCIInfoBlock::kInterruptLine;
    block.interruptNumber = k.interruptNumber;
  }
}

ZorvikDevice* createAndInitializeDevice(const tPCIInfoBlock& input, const char* deviceIdString,
                                        nVQKORAS100::tStatus& status) {
  tPCIInfoBlock block = input;
  block.busRecord.workerThread = nDVX_addWorkerThread(&status);
  if (status.isFatal()) return nullptr;
  auto* device = new (VQ_NEW_ARGS(status)) ZorvikDevice(block, status);
  if (device == nullptr) {
    nDVX_removeWorkerThread(block.busRecord.workerThread);
    return nullptr;
  }
  if (status.isFatal()) {
    delete device;
    return nullptr;
  }
  device->initializePCIExpressInfo(device->getPCIInfo(), status);
  if (status.isFatal()) {
    delete device;
    return nullptr;
  }
  nDVX_lockTopology("kora:createAndInitializeDevice");
  void* root = nDVX_getRootDevice_nolock();
  nDVX_unlockTopology("kora:createAndInitializeDevice");
  void* pdo = nDVX_createPDO(&gPdoOperations, &gBusDriverRecord, root, kBoardPrivateSize);
  if (pdo == nullptr) {
    delete device;
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return nullptr;
  }
  auto* object = static_cast<nDVX_tDeviceObject*>(pdo);
  auto* record = static_cast<uint64_t*>(object->privateRecord);
  record[0] = reinterpret_cast<uint64_t>(device);
  record[1] = reinterpret_cast<uint64_t>(deviceIdString);
  record[2] = 0;
  // The ID list lives inside the private record: word 1 is its single string and the zero in word
  // 2 ends it. It therefore lasts only as long as the record does.
  object->idList = reinterpret_cast<const char* const*>(&record[1]);
  device->getPCIInfo().busRecord.pdo = pdo;
  return device;
}

int32_t addPCIDevice(void* kernelPciRecord, void*, void** deviceSlot) {
  auto* k = static_cast<nVQKIX200_tPCIRecord*>(kernelPciRecord);
  nVQKORAS100::tStatus status;
  tPCIInfoBlock block;
  fillPCIInfoBlock(*k, *deviceSlot, block);
  const uint64_t ids = uint64_t{block.vendorId} | uint64_t{block.deviceId} << 16 |
                       uint64_t{block.subsystemVendorId} << 32 |
                       uint64_t{block.subsystemId} << 48;
  ZorvikDevice* device = nullptr;
  for (uint32_t i = 0; i < kSupportedBoardCount; ++i) {
    // The index picks both the subsystem ID and the ID string, so kDeviceIdStrings has to stay in
    // ascending ID order: i = 2 means 0x3A07 and the third string.
    if (ids != quadruple(static_cast<uint16_t>(kFirstSubsystemId + i))) continue;
    // A refused MSI is no error: the line interrupt from fillPCIInfoBlock, if there was one, stays
    // in the block. On success the number is read again from the kernel record, since the block
    // was filled before the request.
    if (nVQKIX230_pciRequestMSI(k, 1) == 0) {
      block.interruptKind = tPCIInfoBlock::kInterruptMSI;
      block.msiFlag = 1;
      block.interruptNumber = k->interruptNumber;
    }
    device = createAndInitializeDevice(block, kDeviceIdStrings[i], status);
    break;
  }
  // Covers a board outside the six, where the loop leaves the status untouched. From here on a
  // non-fatal status implies a device, which the unguarded uses below rely on.
  if (device == nullptr && status.isNotFatal()) VQ_SET_CODE(status, kStatusInvalidForDevice);
  // Converted to the base before it goes through void*, which keeps no type; the callbacks on the
  // failure path take the same base pointer.
  tDevice* asDevice = device;
  if (device != nullptr && status.isNotFatal()) {
    *deviceSlot = asDevice;
    device->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady, 0, false, status);
  }
  void* pdo = device != nullptr ? device->getPhysicalDeviceObject() : nullptr;
  if (status.isNotFatal()) {
    tDeviceInterface* const* interfaces = device->getDeviceInterfaces();
    for (uint32_t i = 0; interfaces[i] != nullptr; ++i) {
      interfaces[i]->handle = nVQKIX240_registerDeviceInterface(
          gDriverRecord, device->getBusRecord()->contextWord, interfaces[i]->name, i,
          interfaces[i]);
      if (interfaces[i]->handle != 0) continue;
      // Undo in reverse, leaving out the one that failed: a failure at i = 2 unregisters 1, then
      // 0; at i = 0 the body does not run.
      for (uint32_t j = i; j-- > 0;) {
        nVQKIX200_unregisterDeviceInterface(interfaces[j]->handle);
        interfaces[j]->handle = 0;
      }
      // The start-up thread asks for child enumeration on this object: stop
      // the device (joining the thread) before the object goes. Forgotten
      // by the device, so remove and release do not reach it.
      device->stop(tEventDescriptor());
      device->destroyPhysicalDeviceObject(kBoardPrivateSize);
      pdo = nullptr;
      VQ_SET_CODE(status, kStatusOutOfMemory);
      break;
    }
  }
  if (status.isNotFatal()) {
    nDVX_lockTopology("kora:createAndInitializeDevice");
    nDVX_linkPDOToParent_nolock(pdo, nullptr);
    nDVX_lockDevice(pdo, "nDVX_setPDOTargetState");
    nDVX_setPDOTargetState_nolock(pdo, kDVXStateStarted);
    nDVX_unlockDevice(pdo, "nDVX_setPDOTargetState");
    nDVX_unlockTopology("kora:createAndInitializeDevice");
    device->buildPCIProperties(status);
    device->registerPCIProperties(status);
    device->registerDeviceProperties(status);
    device->registerInterfaceProperties(status);
  }
  // Announced last, and only with a non-fatal status, so user space does not hear of an interface
  // whose property registration failed.
  if (status.isNotFatal()) {
    tDeviceInterface* const* interfaces = device->getDeviceInterfaces();
    for (uint32_t i = 0; interfaces[i] != nullptr; ++i) {
      nVQKIX240_notifyUserspaceAddEvent(interfaces[i]->handle);
    }
  }
  if (status.isFatal()) {
    if (device != nullptr) {
      tDevice::removeCallback(asDevice);
      tDevice::releaseCallback(asDevice);
    }
    *deviceSlot = nullptr;
  }
  return toKixStatus(status.getCode());
}

void* addFDOCallback(void* pdo, void* context) {
  ZorvikDevice* device = deviceOfPdo(pdo);
  nDVX_tFDORecord& fdo = device->getBusRecord()->fdo;
  // The FDO record is embedded in the device's bus record, so nothing is allocated for it here.
  // Its pdo member is how fdoEnumerateChildrenCallback gets back to the device.
  fdo = nDVX_tFDORecord{&gFdoOperations, &gBusDriverRecord, pdo};
  nDVX_insertFDO(&fdo, context);
  return &fdo;
}

void fdoEnumerateChildrenCallback(void* fdoRecord) {
  auto* fdo = static_cast<nDVX_tFDORecord*>(fdoRecord);
  deviceOfPdo(fdo->pdo)->enumerateChildren(tEventDescriptor());
}

void pdoRemovedCallback(void* pdo) {
  // Fetched first, because the pointer sits in the private record, which must not be read once the
  // object is destroyed. Release is signalled last, when the object no longer refers to the
  // device.
  ZorvikDevice* device = deviceOfPdo(pdo);
  nDVX_destroyPDO(pdo, kBoardPrivateSize);
  device->signalRelease();
}

}  // namespace vqzorvikkbd
