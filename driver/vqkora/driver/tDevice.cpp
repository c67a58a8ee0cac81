/*
 * Turns kernel-layer callbacks into virtual calls on a device and its sessions. A file context
 * starts as a tDeviceInterface, becomes a tSession once open succeeds, and then leads later
 * callbacks back to the device. Removal takes two steps: remove stops the device and marks its
 * physical device object removed, then release deletes the device, first waiting for the bus
 * services' signal if that object still exists. Child devices live inside physical device objects
 * created here and are torn down through childOperations.
 */
#include "vqkora/driver/tDevice.h"

#include <new>

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/driver/tChildDevice.h"
#include "vqkora/io_notification/tIONotifier.h"
#include "vqkora/kix/nVQKIX_registration.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/kix/nVQKIX_user.h"
#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/memory/tUserMemoryMap.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {
namespace {

constexpr const char* kTargetStateLock = "nDVX_setPDOTargetState";
constexpr const char* kInsertChildLock = "tDevice::insertChildDevice";

void setTargetState(void* pdo, uint32_t state) {
  nDVX_lockDevice(pdo, kTargetStateLock);
  nDVX_setPDOTargetState_nolock(pdo, state);
  nDVX_unlockDevice(pdo, kTargetStateLock);
}

tDevice* deviceOf(tSession* session) { return session->interface->device; }

// The child sits inside the private record, so it is destroyed in place with an explicit
// destructor call, not delete. The size that createChildPDO left in word 4 is fetched while the
// record still exists.
void childRemovedOperation(void* pdo) {
  tChildDevice* child = tChildDevice::fromPDO(pdo);
  const uint64_t size = tChildDevice::privateRecord(pdo)[4];
  child->~tChildDevice();
  nDVX_destroyPDO(pdo, size);
}

void childStopOperation(void* pdo) { tChildDevice::fromPDO(pdo)->stop(tEventDescriptor()); }

}  // namespace

// Both operations find the child through word 1 of the private record, which the tChildDevice
// constructor fills, so they must not run before the child is constructed.
nDVX_tPDOOperationTable tDevice::childOperations = {
    sizeof(nDVX_tPDOOperationTable), childRemovedOperation, childStopOperation, {},
};

// --- tDeviceInterface ------------------------------------------------------

tDeviceInterface::~tDeviceInterface() {}

uint32_t tDeviceInterface::decodeIOControl(const tEventDescriptor& ed, uint32_t code,
                                           uint64_t inAddress, uint32_t inSize,
                                           uint64_t outAddress, uint32_t outSize,
                                           nVQKORAS100::tStatus& status) {
  // Whatever the wrapping puts in status, ioControl is still called, so an implementation has to
  // look at status before it uses the buffers.
  const tUserBuffer in(&ed, inAddress, inSize, status);
  const tUserBuffer out(&ed, outAddress, outSize, status);
  return device->ioControl(ed, code, in, out, status);
}

// --- tDevice ---------------------------------------------------------------

tDevice::tDevice(tBusRecord* busRecord, nVQKORAS100::tStatus& status)
    : tDeviceCore(status), busRecord_(busRecord), releaseSemaphore_(0, status) {
  tSemaphore::prepareWaiter(releaseWaiter_, status);
}

tDevice::~tDevice() {
  if (busRecord_ != nullptr) nDVX_removeWorkerThread(busRecord_->workerThread);
  releaseSemaphore_.destroyLock();
}

// On success the interface in the context is replaced by the session. The test below matches the
// one openSessionChecked counts by, so a counted session is one the kernel layer will later close.
int32_t tDevice::openCallback(void** fileContext) {
  auto* interface = static_cast<tDeviceInterface*>(*fileContext);
  nVQKORAS100::tStatus status;
  tSession* session =
      interface->device->openSessionChecked(tEventDescriptor(), interface, status);
  if (status.isNotFatal() && session != nullptr) {
    // Installed and counted: a warning is still a success for the kernel
    // layer, which will close this file.
    *fileContext = session;
    return 0;
  }
  // No session and no error must not pass for success: the context still points at the interface,
  // which later callbacks would misread as a session.
  if (status.isNotFatal()) VQ_SET_CODE(status, kStatusNotSupported);
  return toKixStatus(status.getCode());
}

void tDevice::closeCallback(void* sessionContext) {
  auto* session = static_cast<tSession*>(sessionContext);
  tDevice* device = deviceOf(session);
  const tEventDescriptor ed(session);
  // The default closeSession marks the session closing and cancels its asynchronous I/O; waiting
  // first could block on requests that nobody has cancelled.
  device->closeSession(ed);
  device->waitAndCloseSession(ed, session);
}

namespace {

using tTransfer = uint64_t (tDeviceCore::*)(const tEventDescriptor&, const tUserBuffer&,
                                            nVQKORAS100::tStatus&);

// Read and write differ only in the device operation they call.
int32_t transferCallback(tTransfer transfer, void* sessionContext, uint64_t userAddress,
                         uint64_t length, uint64_t* countOut) {
  auto* session = static_cast<tSession*>(sessionContext);
  const tEventDescriptor ed(session);
  nVQKORAS100::tStatus status;
  const tUserBuffer buffer(&ed, userAddress, length, status);
  const uint64_t count = (deviceOf(session)->*transfer)(ed, buffer, status);
  if (countOut != nullptr) *countOut = count;
  return toKixStatus(status.getCode());
}

}  // namespace

int32_t tDevice::readCallback(void* sessionContext, uint64_t userAddress, uint64_t length,
                              void*, uint64_t* countOut) {
  return transferCallback(&tDeviceCore::read, sessionContext, userAddress, length, countOut);
}

int32_t tDevice::writeCallback(void* sessionContext, uint64_t userAddress, uint64_t length,
                               void*, uint64_t* countOut) {
  return transferCallback(&tDeviceCore::write, sessionContext, userAddress, length, countOut);
}

int32_t tDevice::ioControlCallback(void* sessionContext, uint32_t code, uint64_t argument) {
  auto* session = static_cast<tSession*>(sessionContext);
  tDevice* device = deviceOf(session);
  const tEventDescriptor ed(session);
  nVQKORAS100::tStatus status;

  // Here the argument is the value itself, cut to 32 bits, and not a user address, so nothing is
  // copied in and the result is always 0.
  if (code == kIOControlDestroyNotifier) {
    device->destroyIONotifier(ed, static_cast<uint32_t>(argument));
    return 0;
  }

  if (code == kIOControlCreateNotifier) {
    // The user's block has cookie at byte 0, port at 8 and type at 12; the assertion guards this
    // layout against a change in size.
    struct {
      uint64_t cookie;
      uint32_t port;
      uint32_t type;
    } block = {};
    static_assert(sizeof block == 16, "notifier parameter block is 16 bytes");
    VQ_SET_KIX_STATUS(nVQKIX100_replicateInboundIOControlBuffer(&block, argument, sizeof block),
                      status);
    if (status.isNotFatal()) {
      const tIONotifierParams params = {block.cookie, block.port};
      device->createIONotifier(ed, block.type, params, status);
    }
    return toKixStatus(status.getCode());
  }

  tIOControlHeader header = {};
  const int32_t copied =
      nVQKIX100_replicateInboundIOControlBuffer(&header, argument, sizeof header);
  if (copied != 0) return copied;   // the kernel layer's own result
  header.bytesReturned = 0;
  header.bytesReturned =
      session->interface->decodeIOControl(ed, code, header.inAddress, header.inSize,
                                          header.outAddress, header.outSize, status);
  if (header.bytesReturned != 0) {
    // bytesReturned follows two 8-byte addresses and two 4-byte sizes, 8 + 8 + 4 + 4 = 24, so only
    // that field of the user's header is written. A zero count writes nothing and leaves the
    // caller's old value.
    VQ_SET_KIX_STATUS(nVQKIX100_replicateOutboundIOControlBuffer(
                          argument + 24, &header.bytesReturned, sizeof header.bytesReturned),
                      status);
  }
  return toKixStatus(status.getCode());
}

void tDevice::removeCallback(void* deviceContext) {
  auto* device = static_cast<tDevice*>(deviceContext);
  device->stopDevice();
  if (void* pdo = device->getPhysicalDeviceObject()) setTargetState(pdo, kDVXStateRemoved);
}

int32_t tDevice::mapMemoryCallback(void* sessionContext, uint64_t requestArgument,
                                   void* kernelMap, uint32_t* mappedOut, void** contextOut) {
  auto* session = static_cast<tSession*>(sessionContext);
  nVQKORAS100::tStatus status;
  // The kernel layer holds the map through contextOut until unmapMemoryCallback deletes it; if
  // mapMemory fails it is deleted here. Only the low 16 bits of requestArgument reach the map:
  // 0x20005 gives 5.
  auto* map = new (VQ_NEW_ARGS(status))
      tUserMemoryMap(session, kernelMap, static_cast<uint32_t>(requestArgument & 0xFFFF));
  if (map == nullptr) return toKixStatus(kStatusOutOfMemory);
  deviceOf(session)->mapMemory(tEventDescriptor(session), *map, status);
  if (status.isNotFatal()) {
    if (contextOut != nullptr) *contextOut = map;
    if (mappedOut != nullptr) *mappedOut = 1;
  } else {
    delete map;
  }
  return toKixStatus(status.getCode());
}

void tDevice::unmapMemoryCallback(void* mapContext) {
  auto* map = static_cast<tUserMemoryMap*>(mapContext);
  tSession* session = map->getSession();
  deviceOf(session)->unmapMemory(tEventDescriptor(session), *map);
  delete map;
}

void tDevice::installCallbacks(nVQKIX200_tDriverRecord& record) {
  record.open = openCallback;
  record.close = closeCallback;
  record.read = readCallback;
  record.write = writeCallback;
  record.ioControl = ioControlCallback;
  record.remove = removeCallback;
  record.mapMemory = mapMemoryCallback;
  record.unmapMemory = unmapMemoryCallback;
  record.release = releaseCallback;
}

void tDevice::releaseCallback(void* deviceContext) {
  auto* device = static_cast<tDevice*>(deviceContext);
  if (device->getPhysicalDeviceObject() != nullptr) {
    nVQKORAS100::tStatus status;
    device->releaseSemaphore_.waitPrepared(device->releaseWaiter_, kWaitForever, false, status);
  }
  delete device;
}

// One pass under the topology lock marks the children removed, then the loop polls until the list
// is empty. The lock is dropped before each sleep, so code that needs it can run between polls.
void tDevice::removeFDOWaitForChildren(void* fdoRecord) {
  nDVX_lockTopology(kInsertChildLock);
  for (void* child = nDVX_getNextChild_nolock(fdoRecord, nullptr); child != nullptr;
       child = nDVX_getNextChild_nolock(fdoRecord, child)) {
    setTargetState(child, kDVXStateRemoved);
  }
  nDVX_unlockTopology(kInsertChildLock);
  for (;;) {
    nDVX_lockTopology("tDevice::removeFDOWaitForChildren");
    const bool none = nDVX_getNextChild_nolock(fdoRecord, nullptr) == nullptr;
    nDVX_unlockTopology("tDevice::removeFDOWaitForChildren");
    if (none) return;
    nVQKIX250_sleepTimeout(kStopPollInterval);
  }
}

// Does nothing once NotPresent has been reached. The bus services are polled until they report the
// stop, then properties are unregistered while the interface handles they were registered under
// still exist, and the interfaces themselves go last.
void tDevice::stopDevice() {
  if (pnpState_ == kPnPStateNotPresent) return;
  if (void* pdo = getPhysicalDeviceObject()) {
    setTargetState(pdo, kDVXStateStopped);
    while (nDVX_getDeviceCurrentState(pdo) != kDVXStateStopped) {
      nVQKIX250_sleepTimeout(kStopPollInterval);
    }
  }
  unregisterInterfaceProperties();
  unregisterDeviceProperties();
  unregisterPCIProperties();
  nVQKORAS100::tStatus local;
  // Kind 1 closes I/O instead of pausing it, so callers waiting in beginIO fail; false lets the
  // stop go ahead with sessions open. From Ready the walk is IOSuspended, NotStarted, NotPresent.
  changePnPState(tEventDescriptor(), kPnPStateNotPresent, 1, false, local);
  if (tDeviceInterface* const* interfaces = getDeviceInterfaces()) {
    uint64_t count = 0;
    while (interfaces[count] != nullptr) ++count;
    // Goes through the null-terminated array backwards: with two entries, index 1 and then 0.
    // Clearing the handle keeps an interface from being unregistered twice.
    while (count-- > 0) {
      tDeviceInterface* interface = interfaces[count];
      if (interface->handle != 0) nVQKIX200_unregisterDeviceInterface(interface->handle);
      interface->handle = 0;
    }
  }
}

void tDevice::registerPCIProperties(nVQKORAS100::tStatus& status) {
  registerPropertyList(kPropertyScopePCI, busRecord_->contextWord, getPCIProperties(), status);
}

void tDevice::registerDeviceProperties(nVQKORAS100::tStatus& status) {
  registerPropertyList(kPropertyScopeDevice, busRecord_->contextWord, getDeviceProperties(),
                       status);
}

void tDevice::registerInterfaceProperties(nVQKORAS100::tStatus& status) {
  tDeviceInterface* const* interfaces = getDeviceInterfaces();
  if (interfaces == nullptr) return;
  for (uint64_t i = 0; interfaces[i] != nullptr && status.isNotFatal(); ++i) {
    // The properties are registered under the interface's own handle, so that handle must be set
    // before this runs. The first fatal status ends the loop and leaves later interfaces without
    // properties.
    registerPropertyList(kPropertyScopeInterface, interfaces[i]->handle,
                         interfaces[i]->properties, status);
  }
}

void tDevice::unregisterInterfaceProperties() {
  tDeviceInterface* const* interfaces = getDeviceInterfaces();
  if (interfaces == nullptr) return;
  for (uint64_t i = 0; interfaces[i] != nullptr; ++i) {
    unregisterPropertyList(interfaces[i]->properties);
  }
}

void tDevice::unregisterDeviceProperties() { unregisterPropertyList(getDeviceProperties()); }

void tDevice::unregisterPCIProperties() { unregisterPropertyList(getPCIProperties()); }

void tDevice::requestChildEnumeration(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  // The FDO record's object is the fallback when the device has none of its own, for example after
  // destroyPhysicalDeviceObject.
  void* pdo = busRecord_->pdo != nullptr ? busRecord_->pdo : busRecord_->fdo.pdo;
  nDVX_requestDeviceEnumeration(pdo, &status);
}

void* tDevice::createChildPDO(uint64_t objectSize, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  void* parent = busRecord_->pdo != nullptr ? busRecord_->pdo : busRecord_->fdo.pdo;
  // For a 200-byte object the size is 48 + 200 = 248. It is kept in word 4, byte offset 32,
  // because childRemovedOperation needs it to destroy the object.
  const uint64_t size = tChildDevice::privateRecordSize(objectSize);
  void* pdo = nDVX_createPDO(&childOperations, busRecord_->fdo.driver, parent, size);
  if (pdo == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return nullptr;
  }
  tChildDevice::privateRecord(pdo)[4] = size;
  return pdo;
}

// The child is started before it is linked, so one that fails to start never joins the topology;
// nothing here frees it. Linking and setting the target state share one hold of the topology lock,
// so removeFDOWaitForChildren cannot mark a child removed and then have that overwritten with
// started.
void tDevice::insertChildDevice(const tEventDescriptor&, tChildDevice* child,
                                nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  child->start(tEventDescriptor(), status);
  if (status.isFatal()) return;
  void* pdo = child->getPhysicalDeviceObject();
  nDVX_lockTopology(kInsertChildLock);
  nDVX_linkPDOToParent_nolock(pdo, nullptr);
  setTargetState(pdo, kDVXStateStarted);
  nDVX_unlockTopology(kInsertChildLock);
}

void tDevice::destroyChildDevice(tChildDevice* child) {
  childRemovedOperation(child->getPhysicalDeviceObject());
}

void tDevice::destroyPhysicalDeviceObject(uint64_t privateSize) {
  if (busRecord_ == nullptr || busRecord_->pdo == nullptr) return;
  nDVX_destroyPDO(busRecord_->pdo, privateSize);
  busRecord_->pdo = nullptr;
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
