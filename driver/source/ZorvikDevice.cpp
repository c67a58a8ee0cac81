// The board device's lifecycle: construction, start, the start-up thread,
// stop, suspension, sleep and wake, the board kit's reconfiguration hooks
// and the fatal board status.
#include "source/ZorvikDevice.h"

#include "source/FpgaImages.h"
#include "source/ZorvikFpgaChild.h"
#include "source/utilities/ZorvikSensorRequests.h"
#include "source/utilities/capabilityReaders.h"
#include "source/utilities/tGLEMM.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/status/statusCodes.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorMapped.h"

namespace vqzorvikkbd {

using nVQKORA000::tDeviceCore;
using tIoAccessorMapped = nVQTESHDDK_4_0::nFunction::nIoAccessor::nPci::tIoAccessorMapped;

ZorvikDevice::ZorvikDevice(const nVQKORA000::tPCIInfoBlock& block, tStatus& status)
    : tPCIDevice(block, status),
      requestInterface_(this, kInterfaceName),
      interfaceList_{&requestInterface_, nullptr},
      identity_(nullptr),
      startupThread_(this),
      threadCreated_(0),
      threadJoinable_(0),
      fpgaReady_(false, false),
      resetCounter_(0),
      childCreated_(0),
      fpgaParent_(nullptr),
      reconfigHoldsRequestMutex_(0),
      bar0_(nullptr),
      monitor_(nullptr),
      boardKit_(nullptr),
      primitives_(nullptr),
      caps_(block.subsystemId),
      routingManager_(status),
      channelNodes_(caps_.numChannels(), status) {
  fpgaReady_.createLock(status);
  threadStatus_.merge(status);
  stickyLock_.create(status);
  requestMutex_.create(status);
  lifecycleMutex_.create(status);
  sessionList_.init();
  commonResourceMutex_.create(status);
  sessionMutex_.create(status);
}

ZorvikDevice::~ZorvikDevice() {
  delete primitives_;
  delete boardKit_;
  delete monitor_;
  sessionMutex_.destroy();
  commonResourceMutex_.destroy();
  lifecycleMutex_.destroy();
  requestMutex_.destroy();
  stickyLock_.destroy();
  fpgaReady_.destroyLock();
  delete identity_;
}

nVQKORA000::tProperty* const* ZorvikDevice::getDeviceProperties() {
  return identity_ != nullptr ? identity_->getProperties() : nullptr;
}

// --- sticky status --------------------------------------------------------

void ZorvikDevice::mergeStickyInto(tStatus& status) {
  // Every request passes here: an empty sticky status (the usual case)
  // merges nothing, so it is not worth the lock.
  if (__atomic_load_n(&stickyHeld_, __ATOMIC_ACQUIRE) == 0) return;
  if (!stickyLock_.isCreated()) return;
  stickyLock_.acquire();
  status.merge(stickyStatus_);
  stickyLock_.release();
}

void ZorvikDevice::addToSticky(const tStatus& status) {
  if (!stickyLock_.isCreated()) return;
  stickyLock_.acquire();
  stickyStatus_.merge(status);
  if (stickyStatus_.getCode() != 0) __atomic_store_n(&stickyHeld_, 1u, __ATOMIC_RELEASE);
  stickyLock_.release();
}

int64_t ZorvikDevice::getStickyCode() {
  tStatus copy;
  mergeStickyInto(copy);
  return copy.getCode();
}

// The monitor's kit calls turn any code in their caller's record into an
// error, a warning too: they get the sticky error (which stops them) and
// never a standing warning.
ZorvikDevice::tStatus ZorvikDevice::stickyErrorOnly() {
  tStatus scratch;
  mergeStickyInto(scratch);
  if (scratch.isNotFatal()) scratch = tStatus();
  return scratch;
}

// --- start ----------------------------------------------------------------

void ZorvikDevice::readIdentity(tStatus& status) {
  const uint64_t size = getPCIInfo().memoryBarCount > 0 ? getPCIInfo().memoryBars[0].size : 0;
  tStatus sticky;
  mergeStickyInto(sticky);
  tIoAccessorMapped bridgeAccess(this, 0, 0, size, sticky);
  {
    tGLEMM bridge(&bridgeAccess);
    bridge.enterWindowMode(sticky);
    bridge.firstCapability(sticky);
    bridge.leaveWindowMode(sticky);
  }
  tStatus blockStatus;
  blockStatus.merge(sticky);
  tDeviceSpecific block;
  readDeviceSpecificBlock(this, block, blockStatus);
  if (sticky.isNotFatal()) {
    auto* identity = new (VQ_NEW_ARGS(sticky)) DeviceSpecificCapabilityAccessor(
        &bridgeAccess, blockStatus.isFatal() ? nullptr : &block, getPCIInfo().subsystemId,
        sticky);
    if (identity != nullptr) {
      // A start after a stop replaces the identity whose properties are
      // published: the registrations move to the new one rather than
      // staying behind on a freed list.
      nVQKORA000::tProperty* const* published = getDeviceProperties();
      const bool republish =
          published != nullptr && published[0] != nullptr && published[0]->handle != 0;
      unregisterDeviceProperties();
      delete identity_;
      identity_ = identity;
      if (republish) {
        tStatus registration;
        registerDeviceProperties(registration);
      }
    }
  }
  if (sticky.isNotFatal() && identity_ != nullptr) {
    checkDriverVersionCompatibility(*identity_, sticky);
  }
  addToSticky(sticky);
  (void)status;
}

void ZorvikDevice::checkBridgeState(tStatus& status) {
  if (status.isFatal()) return;
  const uint32_t posc = nVQKIX100_memoryRead32(static_cast<uint8_t*>(bar0_) + kPoscRegister);
  if ((posc & 3) != 2) VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
}

void ZorvikDevice::start(const tEventDescriptor& ed, tStatus& status) {
  if (status.isFatal()) return;
  readIdentity(status);
  bar0_ = mapBAR(0, status, 0);
  checkBridgeState(status);
  configureDMA(2, status);
  if (status.isNotFatal()) {
    monitor_ = createDeviceMonitor(reinterpret_cast<uint64_t>(bar0_), status);
  }
  if (status.isNotFatal()) boardKit_ = createBoardKitObjects(this, identity_, status);
  threadCreated_ = 0;
  threadJoinable_ = 0;
  if (status.isNotFatal()) threadController_.start(&startupThread_, kThreadName, status);
  threadCreated_ = threadJoinable_ = status.isNotFatal() ? 1 : 0;
  if (status.isFatal()) stop(ed);
}

void ZorvikDevice::StartupThread::run() { device->fpgaInitThread(); }

void ZorvikDevice::fpgaInitThread() {
  loadFpgaImage(threadStatus_);
  if (threadStatus_.isNotFatal()) openDeviceIO();
  fpgaReady_.set();
  requestChildEnumeration(threadStatus_);
}

void ZorvikDevice::loadFpgaImage(tStatus& status) {
  const tFpgaImage image = getFpgaImage(getPCIInfo().subsystemId, status);
  if (boardKit_ == nullptr && status.isNotFatal()) {
    VQ_SET_CODE(status, nVQKORA000::kStatusNotFound);
  }
  if (status.isNotFatal()) boardKit_->getBoardManager()->start(status);
  if (status.isNotFatal()) boardKit_->getDownloadManager()->download(image.data, image.size, status);
  replacePrimitives(status);
}

void ZorvikDevice::replacePrimitives(tStatus& status) {
  // The fatal board status path waits for the bring-up; one that came
  // after the download has un-programmed the FPGA: nothing to bring up.
  nVQKORA000::tRecursiveMutexGuard requests(requestMutex_);
  if (ioGate_.enter(status)) ioGate_.leave();
  addToSticky(status);
  if (status.isFatal()) return;
  clearRoutingResources();
  iPrimitiveSet* fresh = getPrimitiveSetFactory()(caps_, reinterpret_cast<uint64_t>(bar0_), status);
  delete primitives_;
  primitives_ = fresh;
  handRoutingResources(status);
  addToSticky(status);
}

void ZorvikDevice::handRoutingResources(tStatus& status) {
  if (status.isFatal() || primitives_ == nullptr || primitives_->isNull() ||
      routingManager_.resources() != nullptr) {
    return;
  }
  tStatus hostStatus;
  iEngineHost* host = primitives_->getZorvikHXFpga(hostStatus);
  if (hostStatus.isFatal() || host == nullptr) return;
  tStatus resourcesStatus;
  vqbrig::RoutingResourcesInterface* resources = host->getTriggerRoutingResources(resourcesStatus);
  if (resourcesStatus.isFatal() || resources == nullptr) return;
  routingManager_.setRoutingResources(resources);
}

// Every registered session is demoted: it tells its user and stays
// without resources until it is closed.
void ZorvikDevice::clearRoutingResources() { routingManager_.clearRoutingResources(); }

void ZorvikDevice::openDeviceIO() {
  setIOState(kIOStateOpen);
}

void ZorvikDevice::closeDeviceIO() { setIOState(kIOStateClosed); }

void ZorvikDevice::waitWhileIOPaused(tStatus& status) {
  while (status.isNotFatal() && getIOState() == kIOStatePaused) {
    ioStateEvent_.wait(nVQKORA000::kWaitForever, true, status);
  }
  ioStateEvent_.set();   // let other paused callers re-test
}

// --- stop -----------------------------------------------------------------

void ZorvikDevice::unloadFpga() {
  if (boardKit_ == nullptr) return;
  tStatus scratch;
  mergeStickyInto(scratch);
  if (!boardKit_->getBoardManager()->isFpgaProgrammed(scratch)) return;
  if (scratch.isNotFatal() && primitives_ != nullptr && !primitives_->isNull()) {
    primitives_->prepareFpgaReconfig(scratch);
  }
  boardKit_->getDownloadManager()->unprogramFpga(scratch);
  addToSticky(scratch);
}

void ZorvikDevice::stop(const tEventDescriptor&) {
  if (!lifecycleMutex_.isCreated()) return;
  nVQKORA000::tRecursiveMutexGuard guard(lifecycleMutex_);
  if (threadCreated_ && threadJoinable_) {
    threadController_.stop();
    threadCreated_ = 0;
  }
  threadJoinable_ = 0;
  {
    // Child enumeration reads the thread status under the request mutex
    // (taken only after the join: the start-up thread's download takes it).
    nVQKORA000::tRecursiveMutexGuard requests(requestMutex_);
    if (threadStatus_.isNotFatal()) fpgaReady_.reset();
    threadStatus_ = tStatus();
  }
  unloadFpga();
  if (!fpgaAnswers()) detachRoutingFromHardware();
  clearRoutingResources();
  delete primitives_;
  primitives_ = nullptr;
  iBoardKitObjects* boardKit = nullptr;
  ZorvikDeviceMonitor* monitor = nullptr;
  {
    // The FPGA child outlives the set: its parent lets go of it first, and
    // enumeration (under the same mutex) attaches it only to a set that is
    // still there. Requests, refused ones too, read both pointers under it.
    nVQKORA000::tRecursiveMutexGuard requests(requestMutex_);
    if (fpgaParent_ != nullptr) fpgaParent_->detach();
    boardKit = boardKit_;
    boardKit_ = nullptr;
    monitor = monitor_;
    monitor_ = nullptr;
  }
  delete boardKit;
  delete monitor;
  unmapBAR(bar0_, 0);
  bar0_ = nullptr;
}

// --- suspension, sleep, wake ---------------------------------------------

bool ZorvikDevice::suspendIO(const tEventDescriptor& ed, uint32_t suspendKind,
                             bool failIfSessionsOpen) {
  // Only a running start-up thread will signal: after a stop nothing would.
  if (threadCreated_) {
    tStatus waitStatus;
    fpgaReady_.wait(nVQKORA000::kWaitForever, false, waitStatus);
  }
  // The request mutex first: a request parked on paused I/O waits without
  // it, so the suspend never blocks behind one.
  nVQKORA000::tRecursiveMutexGuard guard(requestMutex_);
  if (!tDeviceCore::suspendIO(ed, suspendKind, failIfSessionsOpen)) return false;
  if (!fpgaAnswers()) detachRoutingFromHardware();
  clearRoutingResources();
  return true;
}

void ZorvikDevice::resumeIO(const tEventDescriptor& ed) {
  {
    // A download holds the request mutex until its end: the resources are
    // handed once it has rebuilt them, never those it is about to free.
    nVQKORA000::tRecursiveMutexGuard guard(requestMutex_);
    tStatus local;
    handRoutingResources(local);
  }
  tDeviceCore::resumeIO(ed);
}

// Sleep and wake walk the sessions and use, delete and rebuild the primitive
// set: they hold the lifecycle and request mutexes, in that order, like a
// close that frees a session. Device I/O is paused or closed meanwhile, so
// no request waits inside the gate for them.
void ZorvikDevice::sleep(const tEventDescriptor& ed) {
  if (!lifecycleMutex_.isCreated() || !requestMutex_.isCreated()) return;
  nVQKORA000::tRecursiveMutexGuard lifecycle(lifecycleMutex_);
  nVQKORA000::tRecursiveMutexGuard requests(requestMutex_);
  unloadFpga();
  if (boardKit_ != nullptr) boardKit_->deactivateInterrupts();
  if (monitor_ != nullptr) {
    tStatus monitorStatus = stickyErrorOnly();
    monitor_->suspendSensors(monitorStatus);
    addToSticky(monitorStatus);
  }
  tDeviceCore::sleep(ed);
}

void ZorvikDevice::wake(const tEventDescriptor& ed) {
  if (!lifecycleMutex_.isCreated() || !requestMutex_.isCreated()) return;
  nVQKORA000::tRecursiveMutexGuard lifecycle(lifecycleMutex_);
  nVQKORA000::tRecursiveMutexGuard requests(requestMutex_);
  tDeviceCore::wake(ed);
  if (boardKit_ != nullptr) boardKit_->reactivateInterrupts();
  if (monitor_ != nullptr) {
    tStatus monitorStatus = stickyErrorOnly();
    monitor_->resumeSensors(monitorStatus);
    addToSticky(monitorStatus);
  }
  releaseAllSessionReservations();
  reloadFpga();
}

void ZorvikDevice::reloadFpga() {
  if (getStickyCode() < 0) return;
  delete primitives_;
  primitives_ = nullptr;
  tStatus local;
  loadFpgaImage(local);
}

// --- board-kit hooks ------------------------------------------------------

void ZorvikDevice::prepareFpgaReconfig(tStatus& status) {
  mergeStickyInto(status);
  // Taken while device I/O is paused too: a resume during the download
  // would otherwise let requests (and the fatal path) at the FPGA while
  // its image is being received. Paused requests wait without it.
  requestMutex_.acquire();
  reconfigHoldsRequestMutex_ = 1;
  if (status.isNotFatal()) {
    // After a fatal board status the FPGA is un-programmed and its window
    // (the CPLD's too) does not answer: there is nothing to take down.
    tStatus probe;
    const bool programmed =
        boardKit_ != nullptr && boardKit_->getBoardManager()->isFpgaProgrammed(probe);
    if (!programmed) detachRoutingFromHardware();
    clearRoutingResources();
    const bool answers = boardKit_ == nullptr || programmed || probe.isFatal();
    if (primitives_ != nullptr && answers) primitives_->prepareFpgaReconfig(status);
  }
}

void ZorvikDevice::finishFpgaReconfig(tStatus& status) {
  mergeStickyInto(status);
  if (status.isNotFatal() && primitives_ != nullptr) primitives_->finishFpgaReconfig(status);
  handRoutingResources(status);
  addToSticky(status);
  if (reconfigHoldsRequestMutex_) {
    reconfigHoldsRequestMutex_ = 0;
    requestMutex_.release();
  }
}

void ZorvikDevice::shutDownOnBoardError(uint64_t boardStatusWord) {
  const uint32_t high = static_cast<uint32_t>(boardStatusWord >> 32);
  if (high == 0) return;
  int32_t code = kUnclassifiedBoardFault;
  if ((high & 0x1F) != 0) {
    code = -63171;
  } else if ((high & 0xFE0) != 0) {
    code = -63170;
  }
  // The gate first, before waiting for a running request or download:
  // from here on no gated call starts anything on the board.
  ioGate_.close(code);
  // Requests reach the FPGA through the BAR0 mapping too, not only through
  // the gate: the running one ends before the FPGA goes. The FIFO manager
  // then waits for the FIFO calls still inside the gate, one of which may
  // have armed its channel, and stops every channel past the gate; only
  // then does the FPGA go, with nothing left touching it.
  nVQKORA000::tRecursiveMutexGuard requests(requestMutex_);
  // A scratch status: an error already sticky must not stop the shutdown.
  tStatus scratch;
  if (boardKit_ != nullptr) {
    boardKit_->shutdownFifos(scratch);
    tStatus unprogram;
    boardKit_->getDownloadManager()->unprogramFpgaPastGate(unprogram);
    scratch.merge(unprogram);
  }
  addToSticky(scratch);
}

// --- the FPGA child ------------------------------------------------------

void ZorvikDevice::enumerateChildren(const tEventDescriptor& ed) {
  tStatus status;
  nVQKORA000::tRecursiveMutexGuard guard(requestMutex_);
  // Tested under the event's lock without waiting: -52007 while the FPGA
  // is not loaded yet.
  if (!fpgaReady_.wait(0, false, status)) return;
  if (threadStatus_.isFatal()) return;
  TeshPrimitives* set = boardKit_ != nullptr ? boardKit_->getTeshPrimitives() : nullptr;
  if (childCreated_) {
    // A start after a stop: the child stays, its parent takes the new set.
    if (fpgaParent_ != nullptr && set != nullptr) fpgaParent_->attach(set);
    return;
  }
  const nVQKORA000::tPCIInfoBlock& info = getPCIInfo();
  nVQBUS_1_1::tTeshPdo::tParameterFpga parameters = {};
  parameters.fpgaParent = new (VQ_NEW_ARGS(status)) FpgaParent(1, set, status);
  parameters.location = uint32_t{info.busNumber} << 16 | uint32_t{info.deviceNumber} << 8 |
                        info.functionNumber;
  parameters.vendorId = 0x7E57;
  parameters.deviceId = 1;
  parameters.auxValue = 0x12345;
  parameters.busTag = uint32_t{' '} << 24 | uint32_t{'w'} << 16 | uint32_t{'e'} << 8 | 'z';
  parameters.name = "fpga";
  void* pdo = createChildPDO(sizeof(nVQBUS_1_1::tTeshPdo), status);
  nVQBUS_1_1::tTeshPdo* child = nullptr;
  if (pdo != nullptr) {
    child = new (nVQKORA000::tChildDevice::objectStorage(pdo))
        nVQBUS_1_1::tTeshPdo(pdo, parameters);
    child->getOSAttributes(nullptr, status);
    insertChildDevice(ed, child, status);
    childCreated_ = status.isNotFatal() ? 1 : 0;
    if (childCreated_) fpgaParent_ = static_cast<FpgaParent*>(child->getInterfaceForChild());
    if (status.isFatal()) destroyChildDevice(child);
  }
  delete parameters.fpgaParent;   // still ours when no child took it
}

}  // namespace vqzorvikkbd
