/*
 * Runs a small PCI driver on top of the driver's base classes, so tests can drive adding,
 * starting, requests, power changes and removal. Entry registers it with the kernel and the bus;
 * each added device is then built, given a PDO, made ready, registered and announced to user
 * space. The PDO's private record leads back to the device, which is how bus callbacks find it.
 * One global configuration selects what a start acquires and which errors appear, and each device
 * logs its events in order.
 */
#include "testDriver.h"

#include "objects/codegen/vq_zorvik_kbd/vqy13k_linuxEntry.h"

#include <new>

#include "host/threads.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_registration.h"
#include "vqkora/memory/tUserBuffer.h"
#include "vqkora/status/statusCodes.h"

namespace vqtest {

using namespace vqzorvikkbd::nVQKORA000;

namespace {

// Three 64-bit words, filled in createAndInitializeDevice. The same size must be given when the
// PDO is created and when it is destroyed.
constexpr uint64_t kBoardPrivateSize = 24;
const char* const kTestDeviceIds[] = {kTestDeviceId, nullptr};

TestDriverConfig gConfig;
std::atomic<TestDevice*> gLastDevice{nullptr};
nVQKIX200_tDriverRecord* gKernelRecord = nullptr;

void emptyFdoOperation(void*) {}

void fdoEnumerateChildren(void* fdoRecord) {
  auto* fdo = static_cast<nDVX_tFDORecord*>(fdoRecord);
  auto* record = static_cast<uint64_t*>(static_cast<nDVX_tDeviceObject*>(fdo->pdo)->privateRecord);
  reinterpret_cast<TestDevice*>(record[0])->enumerateChildren(tEventDescriptor());
}

nDVX_tFDOOperationTable gFdoOperations = {
    sizeof(nDVX_tFDOOperationTable), emptyFdoOperation, tDevice::removeFDOWaitForChildren,
    fdoEnumerateChildren,            {nullptr, nullptr},
};

// Word 0 of the private record holds the TestDevice pointer, so this works only on PDOs made by
// createAndInitializeDevice.
TestDevice* deviceOfPdo(void* pdo) {
  auto* record = static_cast<uint64_t*>(static_cast<nDVX_tDeviceObject*>(pdo)->privateRecord);
  return reinterpret_cast<TestDevice*>(record[0]);
}

// Declared ahead because the bus record names this function and the function names the bus record.
void* addFDO(void* pdo, void* context);

nDVX_tDriverRecord gBusRecord = {"vqtest", addFDO, kTestDeviceIds, {}};

void* addFDO(void* pdo, void* context) {
  TestDevice* device = deviceOfPdo(pdo);
  // The FDO record is part of the device's own bus record, so nothing is allocated and it must not
  // outlive the device.
  nDVX_tFDORecord& fdo = device->getBusRecord()->fdo;
  fdo = nDVX_tFDORecord{&gFdoOperations, &gBusRecord, pdo};
  nDVX_insertFDO(&fdo, context);
  return &fdo;
}

void pdoRemoved(void* pdo) {
  // Fetched first, because the record holding the pointer goes with the PDO. The release is
  // signalled last, when the PDO is gone.
  TestDevice* device = deviceOfPdo(pdo);
  nDVX_destroyPDO(pdo, kBoardPrivateSize);
  device->signalRelease();
}

// Returns a device with its PDO attached, or null with everything built so far undone. A caller
// that gets null has no device to remove.
TestDevice* createAndInitializeDevice(const tPCIInfoBlock& input, nVQKORAS100::tStatus& status) {
  tPCIInfoBlock block = input;
  block.busRecord.workerThread = nDVX_addWorkerThread(&status);
  if (status.isFatal()) return nullptr;
  auto* device = new (VQ_NEW_ARGS(status)) TestDevice(block, status);
  if (device == nullptr) {
    // With no device object to own it, the worker thread is removed by hand here; the later
    // failure paths delete the device instead.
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
  void* pdo = nDVX_createPDO(&testPdoOperations, &gBusRecord, root, kBoardPrivateSize);
  if (pdo == nullptr) {
    delete device;
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return nullptr;
  }
  auto* object = static_cast<nDVX_tDeviceObject*>(pdo);
  auto* record = static_cast<uint64_t*>(object->privateRecord);
  // Word 0 is the device, word 1 the id string and word 2 a null end mark. The id list points at
  // word 1, so words 1 and 2 together form a null-ended array of strings.
  record[0] = reinterpret_cast<uint64_t>(device);
  record[1] = reinterpret_cast<uint64_t>(kTestDeviceId);
  record[2] = 0;
  object->idList = reinterpret_cast<const char* const*>(&record[1]);
  device->getPCIInfo().busRecord.pdo = pdo;
  return device;
}

// Each stage runs only while the status is not fatal, and a failure at any of them falls through
// to the common removal at the end.
int32_t testAddDevice(void* kernelPciRecord, void*, void** deviceSlot) {
  auto* k = static_cast<nVQKIX200_tPCIRecord*>(kernelPciRecord);
  nVQKORAS100::tStatus status;
  tPCIInfoBlock block;
  vqzorvikkbd::fillPCIInfoBlock(*k, *deviceSlot, block);
  // Zero means MSI was granted. The interrupt number is copied after the request so the block has
  // the one now in force; otherwise the block keeps what fillPCIInfoBlock gave it.
  if (nVQKIX230_pciRequestMSI(k, 1) == 0) {
    block.interruptKind = tPCIInfoBlock::kInterruptMSI;
    block.msiFlag = 1;
    block.interruptNumber = k->interruptNumber;
  }

  TestDevice* device = createAndInitializeDevice(block, status);
  // The slot is untyped and the removal callbacks get this same pointer, so the conversion to the
  // base class is done before the type is lost.
  tDevice* asDevice = device;
  if (device != nullptr && status.isNotFatal()) {
    *deviceSlot = asDevice;
    gLastDevice = device;
    device->changePnPState(tEventDescriptor(), tDeviceCore::kPnPStateReady, 0, false, status);
  }
  void* pdo = device != nullptr ? device->getPhysicalDeviceObject() : nullptr;
  if (status.isNotFatal()) {
    tDeviceInterface* const* interfaces = device->getDeviceInterfaces();
    for (uint32_t i = 0; interfaces[i] != nullptr; ++i) {
      interfaces[i]->handle = nVQKIX240_registerDeviceInterface(
          gKernelRecord, device->getBusRecord()->contextWord, interfaces[i]->name, i,
          interfaces[i]);
      if (interfaces[i]->handle == 0) {
        // Takes back only the interfaces registered before the failing one, newest first: a
        // failure at i = 1 unregisters 0, and a failure at i = 0 unregisters nothing.
        for (uint32_t j = i; j-- > 0;) {
          nVQKIX200_unregisterDeviceInterface(interfaces[j]->handle);
          interfaces[j]->handle = 0;
        }
        device->destroyPhysicalDeviceObject(kBoardPrivateSize);
        // The PDO no longer exists; the fatal status set next keeps the linking stage from using
        // it.
        pdo = nullptr;
        VQ_SET_CODE(status, kStatusOutOfMemory);
        break;
      }
    }
  }
  if (status.isNotFatal()) {
    // The topology lock is taken before the device lock and released after it, so linking and the
    // new target state appear as one change to others that take the topology lock.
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
  // User space is told last, so a program that reacts at once finds the interfaces registered and
  // the properties in place.
  if (status.isNotFatal()) {
    tDeviceInterface* const* interfaces = device->getDeviceInterfaces();
    for (uint32_t i = 0; interfaces[i] != nullptr; ++i) {
      nVQKIX240_notifyUserspaceAddEvent(interfaces[i]->handle);
    }
  }
  if (status.isFatal()) {
    // A null device was already cleaned up by createAndInitializeDevice. Otherwise removal comes
    // before release, and the last-device pointer is cleared so no test picks up the failed one.
    if (device != nullptr) {
      tDevice::removeCallback(asDevice);
      tDevice::releaseCallback(asDevice);
      gLastDevice = nullptr;
    }
    *deviceSlot = nullptr;
  }
  return toKixStatus(status.getCode());
}

// The kernel registration goes first, then the devices on the bus record, and the bus record
// itself last, since their PDOs were created with it.
void testUnload(nVQKIX200_tDriverRecord* record) {
  nVQKIX200_unregisterDriver(record);
  nDVX_prepareToUnloadAndDestroyDevices(&gBusRecord);
  nDVX_unregisterDriver(&gBusRecord);
  gKernelRecord = nullptr;
}

}  // namespace

nDVX_tPDOOperationTable testPdoOperations = {
    sizeof(nDVX_tPDOOperationTable), pdoRemoved, nullptr, {},
};

TestDriverConfig& testDriverConfig() { return gConfig; }
TestDevice* lastTestDevice() { return gLastDevice.load(); }

int32_t testDriverEntry(nVQKIX200_tDriverRecord* record) {
  record->name = VQ_COMPONENT;
  tDevice::installCallbacks(*record);
  record->unload = testUnload;
  record->addDevice = testAddDevice;
  // Set before registering, because testAddDevice needs it and may be called as soon as the driver
  // is registered.
  gKernelRecord = record;
  const int32_t result = nVQKIX200_registerDriver(record);
  if (result < 0) return result;
  nDVX_registerDriver(&gBusRecord);
  return 0;
}

// --- TestSession, TestChild, TestIsr -------------------------------------

TestSession::TestSession(tDeviceInterface* openedThrough, nVQKORAS100::tStatus& status)
    : tSession(openedThrough, status) {}

// A client may leave without destroying its notifier, so the session closes it.
TestSession::~TestSession() { notifier.close(); }

TestChild::TestChild(void* pdo, TestDevice* owner) : tChildDevice(pdo), parent(owner) {}

// Uses the parent's log, so the parent must outlive its children.
TestChild::~TestChild() { parent->record("child destroyed"); }

void TestChild::start(const tEventDescriptor&, nVQKORAS100::tStatus&) {
  parent->record("child start");
}

void TestChild::stop(const tEventDescriptor&) { parent->record("child stop"); }

void* TestChild::getInterfaceForChild() { return parent; }

TestIsr::~TestIsr() {}

// Notes the level, lock, context and thread before running the hook, so a hook that waits lets the
// test look at them meanwhile.
bool TestIsr::isr(void* context) {
  calls.fetch_add(1);
  levelSeen = host::executionLevel();
  if (lockExpected != nullptr) lockHeld = host::spinLockHeldByCaller(lockExpected) ? 1 : 0;
  contextSeen = context;
  threadSeen = nVQKIX100_getThreadHandle();
  if (void (*hook)(void*) = during.load()) hook(duringArgument.load());
  // Without an owner or a status area every interrupt counts as this device's; otherwise the
  // status area decides. The area is asked at most once per call, since asking also drains its
  // queue.
  const bool mine = owner == nullptr || owner->statusArea() == nullptr || owner->serviceStatusArea();
  // Does not depend on claim: a routine set to deny the interrupt still schedules its DPC.
  if (dpc != nullptr && mine) nVQKIX100_scheduleDPC(dpc);
  return claim && mine;
}

// --- TestDevice -----------------------------------------------------------

TestDevice::TestDevice(const tPCIInfoBlock& block, nVQKORAS100::tStatus& status)
    : tPCIDevice(block, status),
      interface0(this, kTestInterfaceName, nullptr),
      interface1(this, "vqtest_second", nullptr),
      serialNumber{"serialNumber", kPropertyText, 0, 0, nullptr},
      testValue{"testValue", kPropertyU32, 0, 0, nullptr},
      interfaceKind{"interfaceKind", kPropertyText, 0, 0, nullptr},
      interfaceList_{&interface0, gConfig.interfaceCount > 1 ? &interface1 : nullptr, nullptr},
      devicePropertyList_{&serialNumber, &testValue, nullptr},
      interfacePropertyList_{&interfaceKind, nullptr},
      gate_(false, false) {
  serialNumber.setText("VQ0001");
  testValue.setU32(0x1234);
  interfaceKind.setText("test");
  interface0.properties = interfacePropertyList_;
  // Creating the locks can fail, so it is done in the body, where the status can take the error.
  gate_.createLock(status);
  requestMutex_.create(status);
  // The lambda captures nothing, so it can serve as a plain function pointer; the device arrives
  // through the context argument.
  nVQKIX100_initializeDPC(
      &dpc,
      [](void* context) {
        auto* self = static_cast<TestDevice*>(context);
        self->dpcLevel = host::executionLevel();
        self->dpcRuns.fetch_add(1);
      },
      this);
  isr.dpc = &dpc;
  isr.owner = this;
}

// Returns false without touching the queue when the interrupt is not this device's. Otherwise it
// empties the queue before interrupts are enabled again.
bool TestDevice::serviceStatusArea() {
  if (!statusArea_->claimInterrupt()) return false;
  // Words with the top bit set are counted, and the first without it ends the loop: 0x80000005 is
  // taken, 0x00000005 stops.
  for (uint32_t word = statusArea_->dequeueInterrupt(); (word & 0x80000000u) != 0;
       word = statusArea_->dequeueInterrupt()) {
    queueWordsSeen.fetch_add(1);
    lastQueueWord = word;
  }
  statusArea_->reenableInterrupt();
  return true;
}

// Undoes start and also serves a start that failed part way, when some of the pointers are still
// null. The status area goes only after the interrupt, whose routine reads it, and the BAR goes
// last because the area's register window lies in it.
void TestDevice::releaseStartResources() {
  startUp.stop();
  // No routine runs once the reservation is gone; its last DPC may still.
  releaseInterrupt(interruptLock_);
  interruptLock_ = nullptr;
  nVQKIX100_flushQueuedDPCs();
  delete statusArea_;
  statusArea_ = nullptr;
  unmapBAR(bar0_, 0);
  bar0_ = nullptr;
}

// Gives back only what the constructor created; the resources of a start are released by stop or
// by the failed start itself.
TestDevice::~TestDevice() {
  requestMutex_.destroy();
  gate_.destroyLock();
}

void TestDevice::record(const std::string& what) {
  std::lock_guard<std::mutex> lock(logMutex_);
  log_.push_back(what);
}

std::vector<std::string> TestDevice::log() {
  std::lock_guard<std::mutex> lock(logMutex_);
  return log_;
}

// A negative openCode refuses the open with no session. A positive one is reported along with a
// usable session, so a caller can be tested with a warning.
tSession* TestDevice::openSession(const tEventDescriptor&, tDeviceInterface* interface,
                                  nVQKORAS100::tStatus& status) {
  if (gConfig.openCode < 0) {
    VQ_SET_CODE(status, gConfig.openCode);
    return nullptr;
  }
  auto* session = new (VQ_NEW_ARGS(status)) TestSession(interface, status);
  if (session != nullptr && status.isFatal()) {
    delete session;
    return nullptr;
  }
  if (gConfig.openCode > 0) VQ_SET_CODE(status, gConfig.openCode);
  return session;
}

void TestDevice::sessionClosed(const tEventDescriptor&, tSession* session) {
  record("session closed");
  delete static_cast<TestSession*>(session);
}

// Once beginIO has succeeded, every request must reach the end of the function, where the mutex,
// the counter and the I/O count are given back. That is why errors inside the switch break instead
// of returning.
uint32_t TestDevice::ioControl(const tEventDescriptor& ed, uint32_t code, const tUserBuffer& in,
                               const tUserBuffer& out, nVQKORAS100::tStatus& status) {
  if (!beginIO(ed.session, status, kWaitForever)) return 0;
  inside_.fetch_add(1);
  // The blocking request waits at the gate without the mutex; holding it there would stall all
  // other requests until the gate opens.
  const bool serialised = code != kRequestBlock;
  if (serialised) requestMutex_.acquire();
  uint32_t written = 0;
  switch (code) {
    case kRequestBlock: {
      record("request begin");
      nVQKORAS100::tStatus wait;
      gate_.wait(kWaitForever, false, wait);
      record("request end");
    }
      [[fallthrough]];
    case kRequestEcho: {
      std::vector<uint8_t> bytes(in.getSize());
      in.read(0, bytes.data(), bytes.size(), status);
      // The echo is cut to the smaller buffer: 16 bytes in and room for 8 out copies 8 and returns
      // 8. An error returns 0.
      const uint64_t n = bytes.size() < out.getSize() ? bytes.size() : out.getSize();
      out.write(0, bytes.data(), n, status);
      written = status.isFatal() ? 0 : static_cast<uint32_t>(n);
      break;
    }
    case kRequestNothing:
      break;
    case kRequestNotify: {
      std::vector<uint8_t> bytes(in.getSize());
      in.read(0, bytes.data(), bytes.size(), status);
      auto* session = static_cast<TestSession*>(ed.session);
      // Not connected until createIONotifier has set the notifier up for this session.
      if (!session->notifier.isConnected()) {
        VQ_SET_CODE(status, kStatusNotFound);
      } else {
        session->notifier.notify(bytes.data(), static_cast<uint32_t>(bytes.size()), status);
      }
      break;
    }
    default:
      VQ_SET_CODE(status, kStatusNotSupported);
      break;
  }
  if (serialised) requestMutex_.release();
  // Lowered before endIO, so a stop that follows the end of the last request logs inside=0.
  inside_.fetch_sub(1);
  endIO(ed.session);
  return written;
}

// Acquires what the configuration asks for, in order. The configured error comes after all of it,
// so a start made to fail exercises the full undo.
void TestDevice::start(const tEventDescriptor& ed, nVQKORAS100::tStatus& status) {
  record("start");
  configureDMA(gConfig.dmaType, status);
  if (gConfig.mapBar0) bar0_ = mapBAR(0, status, 0);
  if (gConfig.statusArea && bar0_ != nullptr && status.isNotFatal()) {
    // Kept as a member because the interrupt manager is given its address.
    bar0Window_ = tGLEMMRegisterWindow{reinterpret_cast<uint64_t>(bar0_), block_.memoryBars[0].size};
    statusArea_ = new (VQ_NEW_ARGS(status)) tGLEMMInterruptManagerISP(
        &bar0Window_, &getDMAConfiguration(), 1, 8, block_.msiFlag != 0, status);
    if (statusArea_ != nullptr && status.isNotFatal()) statusArea_->configureInterrupt(0x200);
  }
  // Comes after the status area is built, so the routine can already consult it at the first
  // interrupt.
  if (gConfig.reserveInterrupt) interruptLock_ = reserveInterruptLocked(&isr, status, 0);
  if (gConfig.startThread && status.isNotFatal()) startUp.start(&startUpBody, status);
  if (gConfig.startCode != 0) VQ_SET_CODE(status, gConfig.startCode);
  if (status.isFatal()) {
    // A failed start is never stopped: undo here.
    releaseStartResources();
    return;
  }
  // Requests are let in only when the start has succeeded.
  resumeIO(ed);
}

void TestDevice::stop(const tEventDescriptor&) {
  // Logs how many requests are still inside ioControl, so a test can see whether I/O was drained
  // before the stop.
  record("stop inside=" + std::to_string(inside_.load()));
  releaseStartResources();
}

void TestDevice::enumerateChildren(const tEventDescriptor& ed) {
  record("enumerate");
  if (!gConfig.enumerateChild) return;
  // The caller passes no status, so errors stay local: a failure just leaves the device without
  // this child.
  nVQKORAS100::tStatus status;
  void* pdo = createChildPDO(sizeof(TestChild), status);
  if (pdo == nullptr) return;
  // Built in storage inside the PDO, so it must not be deleted; destroyChildDevice disposes of it
  // when the insertion fails.
  auto* child = new (TestChild::objectStorage(pdo)) TestChild(pdo, this);
  insertChildDevice(ed, child, status);
  if (status.isFatal()) destroyChildDevice(child);
}

void TestDevice::createIONotifier(const tEventDescriptor& ed, uint32_t type,
                                  const tIONotifierParams& params, nVQKORAS100::tStatus& status) {
  if (type != kNotifierType) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  static_cast<TestSession*>(ed.session)->notifier.initialize(params, status);
}

void TestDevice::destroyIONotifier(const tEventDescriptor& ed, uint32_t type) {
  if (type == kNotifierType && ed.session != nullptr) {
    static_cast<TestSession*>(ed.session)->notifier.close();
  }
}

bool TestDevice::suspendIO(const tEventDescriptor& ed, uint32_t suspendKind,
                           bool failIfSessionsOpen) {
  // The base runs first here because the log line includes its answer, for example "suspendIO 1
  // refused". The other power and I/O overrides log before calling the base.
  const bool done = tPCIDevice::suspendIO(ed, suspendKind, failIfSessionsOpen);
  record(std::string("suspendIO ") + std::to_string(suspendKind) + (done ? "" : " refused"));
  return done;
}

void TestDevice::resumeIO(const tEventDescriptor& ed) {
  record("resumeIO");
  tPCIDevice::resumeIO(ed);
}

void TestDevice::sleep(const tEventDescriptor& ed) {
  record("sleep");
  tPCIDevice::sleep(ed);
}

void TestDevice::wake(const tEventDescriptor& ed) {
  record("wake");
  tPCIDevice::wake(ed);
}

void TestDevice::disableIO(const tEventDescriptor& ed) {
  record("disableIO");
  tPCIDevice::disableIO(ed);
}

void TestDevice::clearLog() {
  std::lock_guard<std::mutex> lock(logMutex_);
  log_.clear();
}

TestAsyncIO::~TestAsyncIO() {}

StartUpBody::~StartUpBody() {}

PlainDevice::PlainDevice(const tPCIInfoBlock& block, nVQKORAS100::tStatus& status)
    : tPCIDevice(block, status) {}

PlainDevice::~PlainDevice() {}

// Builds a block by hand for tests that make a device without testAddDevice. Fields not set here
// keep what the empty braces give them.
tPCIInfoBlock infoBlockFor(void* pciHandle, uint8_t bus, uint8_t device, uint8_t function) {
  tPCIInfoBlock block = {};
  block.version = tPCIInfoBlock::kVersion;
  block.busRecord.pciHandle = pciHandle;
  block.busRecord.driverName = VQ_COMPONENT;
  block.busNumber = bus;
  block.deviceNumber = device;
  block.functionNumber = function;
  block.numaNode = 0xFFFFFFFFu;
  return block;
}

}  // namespace vqtest
