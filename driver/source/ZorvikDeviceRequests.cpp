// The board device's sessions, reservations and the request operations
// built here; every other request is admitted in its mode and refused with
// -52002 until its family exists.
#include "source/ZorvikAutoIOGate.h"
#include "source/ZorvikDevice.h"
#include "source/utilities/ZorvikSensorRequests.h"
#include "vqkora/status/statusCodes.h"
#include "wyn/poller.h"

namespace vqzorvikkbd {

using namespace vqzorvikkbdtypes;
using nVQKORA000::tRecursiveMutexGuard;

namespace {
constexpr int64_t kClockConflict = nVQKORA000::driverCode(0xbffa40bau);
constexpr int64_t kAuxIoConflict = nVQKORA000::driverCode(0xbffa40bbu);
// These go to VQ_SET_CODE as 64-bit values widened by driverCode(). The poll code below stays 32
// bits because the poller's constructor is given an int32_t.
constexpr int64_t kForeignChannel = nVQKORA000::driverCode(0xbffa40bdu);
constexpr uint32_t kResetPollCode = 0xbffa40b7u;

// Copies through memcpy, so the record needs no alignment for T. Nothing checks the length: the
// caller must know that offset + sizeof(T) bytes are readable, and T must be trivially copyable.
template <class T>
T fieldAt(const uint8_t* record, uint32_t offset) {
  T value;
  memcpy(&value, record + offset, sizeof value);
  return value;
}
}  // namespace

// --- decoder entry --------------------------------------------------------

void ZorvikDevice::runRequest(const tRequestEntry& entry, const tEventDescriptor& ed,
                              const uint8_t* in, uint8_t* out, tStatus& status) {
  // Each operation opens its own gate, so none is held while the code is being matched. Cases with
  // an out record zero it first and copy it out whatever the status, so a request that fails early
  // returns zeros rather than stack contents.
  switch (entry.code) {
    case VQY13K_IOCTL_reset:
      reset(ed, status);
      return;
    case VQY13K_IOCTL_deployCommonSettings:
      deployCommonSettings(ed, fieldAt<CommonSettings>(in, 0), status);
      return;
    case VQY13K_IOCTL_deployClockingSettings:
      deployClockingSettings(ed, fieldAt<ClockingSettings>(in, 0), status);
      return;
    case VQY13K_IOCTL_unreserveClock:
      unreserveClock(ed, status);
      return;
    case VQY13K_IOCTL_unreserveCommonResources:
      unreserveCommonResources(ed, status);
      return;
    case VQY13K_IOCTL_readSensorInMilliunits: {
      const auto r = fieldAt<vqy13k_readSensorInMilliunits_in>(in, 0);
      vqy13k_readSensorInMilliunits_out o{};
      o.value = readSensorInMilliunits(ed, r.sensor, status);
      memcpy(out, &o, sizeof o);
      return;
    }
    case VQY13K_IOCTL_readSensorThresholds: {
      const auto r = fieldAt<vqy13k_readSensorThresholds_in>(in, 0);
      uint64_t thresholds[3] = {};
      readSensorThresholds(ed, r.sensor, thresholds, status);
      memcpy(out, thresholds, sizeof thresholds);
      return;
    }
    case VQY13K_IOCTL_writeSensorThresholds: {
      const auto r = fieldAt<vqy13k_writeSensorThresholds_in>(in, 0);
      // An ordinary local array gives the callee a plain uint64_t pointer whatever the layout of
      // the in record; 3 * 8 = 24 bytes are copied.
      uint64_t thresholds[3];
      memcpy(thresholds, r.thresholds, sizeof thresholds);
      writeSensorThresholds(ed, r.sensor, thresholds, status);
      return;
    }
    // Both requests fill one out-record type. The assertion below stops the build if the sizes
    // drift apart, since the memcpy would then write the wrong number of bytes for power.
    case VQY13K_IOCTL_readDeviceTemperature:
    case VQY13K_IOCTL_readDevicePower: {
      vqy13k_readDeviceTemperature_out o{};
      if (entry.code == VQY13K_IOCTL_readDeviceTemperature) {
        const auto r = fieldAt<vqy13k_readDeviceTemperature_in>(in, 0);
        readDeviceTemperature(ed, r.temperature, o.value, o.scale, status);
      } else {
        const auto r = fieldAt<vqy13k_readDevicePower_in>(in, 0);
        readDevicePower(ed, r.power, o.value, o.scale, status);
      }
      static_assert(sizeof(vqy13k_readDevicePower_out) == sizeof o, "one out-record layout");
      memcpy(out, &o, sizeof o);
      return;
    }
    case VQY13K_IOCTL_getDeviceRevisions: {
      vqy13k_getDeviceRevisions_out o{};
      getDeviceRevisions(ed, o.hardwareRevision, o.capabilityKey3, o.serialNumber, status);
      memcpy(out, &o, sizeof o);
      return;
    }
    default:
      // Each family handler returns true once it has taken the code, even when the operation
      // failed, and the error is then in status. Going on after a true would run the request a
      // second time or overwrite its result with the not-supported code.
      if (runDeviceInfoRequest(entry, ed, out, status)) return;
      if (runSettingsRequest(entry, ed, in, out, status)) return;
      if (runCalibrationRequest(entry, ed, in, out, status)) return;
      if (runRoutingRequest(entry, ed, in, out, status)) return;
      // The second-lowest byte of the code marks the register-map family: 0x8123 >> 8 is 0x81, so
      // it goes to runPixRequest, while 0x8223 gives 0x82 and moves on. The registration list
      // shares that byte but belongs to the routing handler, so it is kept out of here.
      if (((entry.code >> 8) & 0xFF) == 0x81 && entry.code != VQY13K_IOCTL_pix_getRegistrationList) {
        runPixRequest(entry, ed, in, out, status);
        return;
      }
      if (runEngineRequest(entry, ed, in, out, status)) return;
      notBuiltRequest(ed, entry.gate == kGateExclusive, status);
      return;
  }
}

// The gate mode comes from the request's table entry, so a request without an operation still
// competes for admission like its finished neighbours in the same mode.
void ZorvikDevice::notBuiltRequest(const tEventDescriptor& ed, bool exclusive, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, exclusive, status);
  VQ_SET_CODE(status, nVQKORA000::kStatusNotSupported);
}

// --- device monitor and identity ----------------------------------------

uint32_t ZorvikDevice::readSensorInMilliunits(const tEventDescriptor& ed, uint32_t sensor,
                                              tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  return readMonitorSensor(monitor_, sensor, status);
}

void ZorvikDevice::readSensorThresholds(const tEventDescriptor& ed, uint32_t sensor,
                                        uint64_t thresholds[3], tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  readMonitorThresholds(monitor_, sensor, thresholds, status);
}

void ZorvikDevice::writeSensorThresholds(const tEventDescriptor& ed, uint32_t sensor,
                                         const uint64_t thresholds[3], tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  writeMonitorThresholds(monitor_, sensor, thresholds, status);
}

void ZorvikDevice::readDeviceTemperature(const tEventDescriptor& ed, uint32_t temperature,
                                         uint32_t& value, uint32_t& scale, tStatus& status) {
  // The namespace qualifier is needed: the member of the same name would hide the free function.
  // No gate is opened here, because each reading goes through readSensorInMilliunits, which opens
  // and closes its own. A conversion that takes several readings is therefore not one gated unit.
  vqzorvikkbd::readDeviceTemperature(
      temperature, value, scale, status,
      [&](uint32_t index, tStatus& s) { return readSensorInMilliunits(ed, index, s); });
}

void ZorvikDevice::readDevicePower(const tEventDescriptor& ed, uint32_t power, uint32_t& value,
                                   uint32_t& scale, tStatus& status) {
  // The selector is passed on as signed, unlike the temperature one. Gating is again per reading,
  // through the callback.
  vqzorvikkbd::readDevicePower(
      static_cast<int32_t>(power), value, scale, status,
      [&](uint32_t index, tStatus& s) { return readSensorInMilliunits(ed, index, s); });
}

void ZorvikDevice::getDeviceRevisions(const tEventDescriptor& ed, uint16_t& hardwareRevision,
                                      uint16_t& capabilityKey3, uint64_t& serialNumber,
                                      tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  // An early return leaves the three outputs untouched. runRequest passes fields of a zeroed
  // record, so its caller sees zeros; another caller must initialise them itself. A missing
  // identity sets no error here.
  if (status.isFatal() || identity_ == nullptr) return;
  hardwareRevision = identity_->getHardwareRevision();
  capabilityKey3 = identity_->getSecondCurrent();
  serialNumber = identity_->getSerialNumber();
}

// --- sessions -------------------------------------------------------------

nVQKORA000::tSession* ZorvikDevice::openSession(const tEventDescriptor& ed,
                                                nVQKORA000::tDeviceInterface* interface,
                                                tStatus& status) {
  if (status.isFatal()) return nullptr;
  // The wait has no timeout and comes before the gate, so an open that arrives during start-up
  // does not sit inside a gate while the FPGA is still being downloaded.
  fpgaReady_.wait(nVQKORA000::kWaitForever, true, status);
  if (status.isFatal()) return nullptr;
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal()) return nullptr;
  // The session keeps hold of the device's reset counter and routing manager by address, so it
  // must not outlive the device.
  auto* session = new (VQ_NEW_ARGS(status)) ZorvikSession(interface, &resetCounter_, &routingManager_, status);
  if (session == nullptr) return nullptr;
  // Construction reports failure through status, so a non-null session can still be unusable. It
  // is deleted before it reaches the list, which means sessionClosed and the reset loop do not
  // meet it.
  if (status.isFatal()) {
    delete session;
    return nullptr;
  }
  sessionList_.append(session->deviceListNode.link);
  return session;
}

void ZorvikDevice::sessionClosed(const tEventDescriptor&, nVQKORA000::tSession* base) {
  auto* session = static_cast<ZorvikSession*>(base);
  // Lifecycle, request, session: the order every path takes them in.
  tRecursiveMutexGuard lifecycle(lifecycleMutex_);
  tRecursiveMutexGuard requests(requestMutex_);
  // These three take the common-resource mutex themselves and drop it again, so they run before
  // the session mutex is taken below and the two are not nested.
  releaseClock(session);
  releasePfi(session);
  releaseAuxIo(session);
  // Sampled once, with the lifecycle and request mutexes held, and used for both the engine abort
  // and the reservation release. If the FPGA does not answer, routing is detached first, so that
  // releasing routes changes bookkeeping without writing to the hardware.
  const bool answers = fpgaAnswers();
  if (!answers) detachRoutingFromHardware();
  if (answers) {
    // A close has no status to report through, so errors from here stay in this local record and
    // the teardown carries on.
    tStatus local;
    iEngineHost* host = primitives_->getZorvikHXFpga(local);
    if (host != nullptr) host->abortSessionEngines(session, local);
  }
  tRecursiveMutexGuard sessions(sessionMutex_);
  session->releaseReservations(answers);
  // Deleted with the guards still held. They lock the device's mutexes, not the session's, so
  // unlocking them afterwards is valid.
  delete session;
}

void ZorvikDevice::createIONotifier(const tEventDescriptor& ed, uint32_t type,
                                    const nVQKORA000::tIONotifierParams& params,
                                    tStatus& status) {
  if (type != kNotifierType) {
    VQ_SET_CODE(status, nVQKORA000::kStatusNotSupported);
    return;
  }
  ZorvikSession* session = callingSession(ed);
  // A session without registered routing gets no notifier and no error; a wrong type is the case
  // that reports one. destroyIONotifier applies the same tests, so it skips what was not opened
  // here.
  if (session == nullptr || !session->routingRegistered) return;
  session->routing.openNotifier(params, status);
}

void ZorvikDevice::destroyIONotifier(const tEventDescriptor& ed, uint32_t type) {
  ZorvikSession* session = callingSession(ed);
  if (type != kNotifierType || session == nullptr || !session->routingRegistered) return;
  session->routing.closeNotifier();
}

// --- reservations ---------------------------------------------------------

namespace {

// A reservation every holder must make with the staged settings: once per
// session (-52005 again), refused with `conflict` while others hold it
// with other settings.
template <class Primitive, class Settings>
void reserveWithSameSettings(ResourceReservationHandler& sessionHandler,
                             ResourceReservationHandler& deviceHandler, Primitive* primitive,
                             const Settings& settings, int64_t conflict,
                             nVQKORAS100::tStatus& status) {
  if (status.isFatal() || primitive == nullptr) return;
  // The comparison matters only while somebody holds the resource. With a device count of 0 the
  // first session may bring any settings; a second one with equal settings raises the count to 2,
  // and one with different settings gets the conflict code and leaves both counts alone.
  if (deviceHandler.isHeld() && !primitive->compareSettings(settings)) {
    VQ_SET_CODE(status, conflict);
    return;
  }
  sessionHandler.acquire();
  deviceHandler.acquire();
}

}  // namespace

void ZorvikDevice::reserveClock(ZorvikSession* session, const ClockingSettings& settings,
                                tStatus& status) {
  if (status.isFatal()) return;
  // The lock spans the held check, the comparison and both acquires. Without it two sessions could
  // each see the clock free and reserve it with different settings.
  tRecursiveMutexGuard guard(commonResourceMutex_);
  if (session->clockHandler.isHeld()) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  iClockingPrimitive* clocking = primitives_->getClockingPrimitive(status);
  reserveWithSameSettings(session->clockHandler, clockHandler_, clocking, settings,
                          kClockConflict, status);
}

void ZorvikDevice::reserveAuxIo(ZorvikSession* session, const AuxIoPowerSettings& settings,
                                tStatus& status) {
  if (status.isFatal()) return;
  tRecursiveMutexGuard guard(commonResourceMutex_);
  if (session->auxIoHandler.isHeld()) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  iAuxIoPrimitive* auxIo = primitives_->getAuxIoPrimitive(status);
  reserveWithSameSettings(session->auxIoHandler, auxIoHandler_, auxIo, settings, kAuxIoConflict,
                          status);
}

// Unlike clock and auxiliary I/O, differing PFI settings are not refused: while others hold PFI,
// the request is merged. The settings come in by non-const reference so that the merge can act on
// the caller's copy, which deployCommonSettings then deploys.
void ZorvikDevice::reservePfi(ZorvikSession* session, PfiSettings& settings, tStatus& status) {
  if (status.isFatal()) return;
  tRecursiveMutexGuard guard(commonResourceMutex_);
  iPfiPrimitive* pfi = primitives_->getPfiPrimitive(status);
  if (status.isFatal() || pfi == nullptr) return;
  if (pfiHandler_.isHeld()) pfi->mergeSettings(settings);
  session->pfiHandler.acquire();
  pfiHandler_.acquire();
}

void ZorvikDevice::releaseClock(ZorvikSession* session) {
  tRecursiveMutexGuard guard(commonResourceMutex_);
  if (!session->clockHandler.isHeld()) return;
  // One release on each side is enough, because reserveClock refuses a session that already holds
  // the clock. The held check makes a repeated release harmless to the device count.
  clockHandler_.release();
  session->clockHandler.release();
}

// PFI has no same-session check, so one session can count several times:
// its release gives back all of them.
void ZorvikDevice::releasePfi(ZorvikSession* session) {
  tRecursiveMutexGuard guard(commonResourceMutex_);
  if (!session->pfiHandler.isHeld()) return;
  // For example, with session A at 2 and session B at 1 the device count is 3; releasing A leaves
  // 1, so PFI stays held for B.
  pfiHandler_.count -= session->pfiHandler.count;
  session->pfiHandler.count = 0;
}

void ZorvikDevice::releaseAuxIo(ZorvikSession* session) {
  tRecursiveMutexGuard guard(commonResourceMutex_);
  if (!session->auxIoHandler.isHeld()) return;
  auxIoHandler_.release();
  session->auxIoHandler.release();
}

bool ZorvikDevice::fpgaAnswers() {
  tStatus local;
  // The null tests come first because either object may be absent. An error from the query stays
  // in the local status, and callers see just the yes or no.
  return primitives_ != nullptr && boardKit_ != nullptr &&
         boardKit_->getBoardManager()->isFpgaProgrammed(local);
}

void ZorvikDevice::detachRoutingFromHardware() {
  if (primitives_ == nullptr || primitives_->isNull()) return;
  tStatus local;
  iEngineHost* host = primitives_->getZorvikHXFpga(local);
  if (host != nullptr) host->detachRoutingHardware();
}

void ZorvikDevice::releaseAllSessionReservations() {
  const bool answers = fpgaAnswers();
  for (nVQKORA000::tListLink* n = sessionList_.next; n != &sessionList_; n = n->next) {
    ZorvikSession* session = sessionOfNode(n);
    {
      // The inner scope drops the session mutex before the release calls take the common-resource
      // mutex, keeping the two locks unnested as in sessionClosed.
      tRecursiveMutexGuard guard(sessionMutex_);
      session->releaseReservations(answers);
    }
    releaseClock(session);
    releasePfi(session);
    releaseAuxIo(session);
  }
}

// Null and free nodes do not count. If the caller holds channel 0 and another session channel 1,
// index 0 passes and index 1 returns false; with no channel reserved the result is true.
bool ZorvikDevice::noForeignChannelReservation(ZorvikSession* session) {
  for (uint64_t i = 0; i < channelNodes_.count; ++i) {
    const ChannelNode* node = channelNodes_.nodes[i];
    if (node != nullptr && !node->isFree() && !session->holdsChannel(i)) return false;
  }
  return true;
}

// --- request operations ---------------------------------------------------

void ZorvikDevice::deployCommonSettings(const tEventDescriptor& ed, CommonSettings settings,
                                        tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, true, status);
  if (status.isFatal()) return;
  ZorvikSession* session = callingSession(ed);
  // Each reserve call does nothing once status is fatal, so a clock conflict leaves PFI and
  // auxiliary I/O unreserved and the deployment is skipped. Reserving comes before deploying so
  // that settings in use by another session are not overwritten.
  reserveClock(session, settings.clocking, status);
  reservePfi(session, settings.pfi, status);
  reserveAuxIo(session, settings.auxIoPower, status);
  if (status.isNotFatal()) primitives_->deployCommonSettings(settings, status);
  if (status.isFatal()) {
    releaseAuxIo(session);
    releasePfi(session);
    releaseClock(session);
  }
}

void ZorvikDevice::deployClockingSettings(const tEventDescriptor& ed, ClockingSettings settings,
                                          tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, true, status);
  if (status.isFatal()) return;
  ZorvikSession* session = callingSession(ed);
  // Fetched before reserving, so a missing primitive returns with nothing to give back.
  iClockingPrimitive* clocking = primitives_->getClockingPrimitive(status);
  if (status.isFatal() || clocking == nullptr) return;
  reserveClock(session, settings, status);
  if (status.isNotFatal()) clocking->deploy(settings, status);
  if (status.isFatal()) releaseClock(session);
}

void ZorvikDevice::unreserveClock(const tEventDescriptor& ed, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, true, status);
  if (status.isFatal()) return;
  releaseClock(callingSession(ed));
}

void ZorvikDevice::unreserveCommonResources(const tEventDescriptor& ed, tStatus& status) {
  ZorvikAutoIOGate gate(this, ed.session, true, status);
  if (status.isFatal()) return;
  ZorvikSession* session = callingSession(ed);
  // Each call ignores a resource the session does not hold, so a session with some or none of them
  // still succeeds.
  releasePfi(session);
  releaseClock(session);
  releaseAuxIo(session);
}

void ZorvikDevice::reset(const tEventDescriptor& ed, tStatus& status) {
  tRecursiveMutexGuard lifecycle(lifecycleMutex_);
  tRecursiveMutexGuard requests(requestMutex_);
  // Sleep and wake take both mutexes while device I/O is paused: a reset
  // that finds it paused waits holding neither. Once it is not paused with
  // the request mutex held, no suspend can pause it, and the gate (nested
  // in that hold) admits or refuses at once.
  while (status.isNotFatal() && getIOState() == kIOStatePaused) {
    // Both mutexes are recursive, so a single release frees them only if the caller held neither
    // on entry. They are retaken in lifecycle, request order even when the wait fails, because the
    // guards above will release them on return.
    requestMutex_.release();
    lifecycleMutex_.release();
    waitWhileIOPaused(status);
    lifecycleMutex_.acquire();
    requestMutex_.acquire();
  }
  ZorvikAutoIOGate gate(this, ed.session, false, status);
  if (status.isFatal()) return;
  ZorvikSession* session = callingSession(ed);
  // A reset disturbs every session, so the caller must hold the FPGA download reservation and, by
  // the next check, no other session may hold a channel. Both tests come before I/O is closed, so
  // a refusal changes nothing.
  if (session == nullptr || !session->holdsFpgaDownload()) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    return;
  }
  if (!noForeignChannelReservation(session)) {
    VQ_SET_CODE(status, kForeignChannel);
    return;
  }
  // Closing comes before cancelling; otherwise a request admitted just after the cancel could
  // start new asynchronous work and hold up the drain.
  closeDeviceIO();
  cancelAllAsyncIO();
  // No overall deadline: once I/O is closed the others leave at once.
  wyn::Poller<nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSleep, nVQKORA000::tTimebaseEfficient>,
              uint32_t>
      poller(1000, 10000, static_cast<int32_t>(kResetPollCode));
  // The target is 1, not 0, because this reset is itself a request in flight; waiting for 0 would
  // never finish.
  poller.waitForValueNoStatus(*this, &ZorvikDevice::getRequestsInFlight, 1u, 0xFFFFFFFFu, status);
  // Sessions were given this counter's address when opened, so the change marks them as predating
  // the reset. The caller's session alone is revalidated below, after the reservations of all
  // sessions, its own included, have been released.
  __atomic_add_fetch(&resetCounter_, 1u, __ATOMIC_ACQ_REL);
  releaseAllSessionReservations();
  session->validity.revalidate();
  if (primitives_ != nullptr) primitives_->resetDevice(settlingTimer_, status);
  // Reached even when resetDevice fails, so a failed reset does not leave I/O closed by this
  // function; the error goes back in status.
  openDeviceIO();
}

}  // namespace vqzorvikkbd
