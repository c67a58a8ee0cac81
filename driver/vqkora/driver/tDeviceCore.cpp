/*
 * Decides whether I/O may enter a device and drains it before the device sleeps or stops. beginIO
 * and startAsyncIO admit a request by raising the in-flight counts while ioState_ is open; endIO
 * lowers them and wakes waiters at zero. changePnPState walks the device through its states,
 * shutting that gate, cancelling asynchronous I/O and waiting for the count on the way. The device
 * operations are virtual defaults for a derived device to replace.
 */
#include "vqkora/driver/tDeviceCore.h"

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {
namespace {

uint32_t atomicIncrement(uint32_t& value) {
  return __atomic_add_fetch(&value, 1, __ATOMIC_ACQ_REL);
}

uint32_t atomicDecrement(uint32_t& value) {
  return __atomic_sub_fetch(&value, 1, __ATOMIC_ACQ_REL);
}

uint32_t atomicLoad(const uint32_t& value) { return __atomic_load_n(&value, __ATOMIC_ACQUIRE); }

// The device's list and the session's list both link records through tAsyncIOLink, so one cast
// serves either; it needs link to be the structure's first member.
tAsyncIO* ownerOf(tListLink* link) { return reinterpret_cast<tAsyncIOLink*>(link)->owner; }

}  // namespace

// --- tSession -------------------------------------------------------------

tSession::tSession(tDeviceInterface* openedThrough, nVQKORAS100::tStatus& status)
    : interface(openedThrough), requestsInFlight(0), idle(true, true), closing(0) {
  asyncIOList.init();
  idle.createLock(status);
}

tSession::~tSession() { idle.destroyLock(); }

// --- tAsyncIO -------------------------------------------------------------

tAsyncIO::tAsyncIO()
    : status(), device(nullptr), session(nullptr), state(0), cancelRequested(0), excluded(0) {
  deviceLink.link.init();
  deviceLink.owner = this;
  sessionLink.link.init();
  sessionLink.owner = this;
}

tAsyncIO::~tAsyncIO() {}


// --- tDeviceCore: construction ------------------------------------------

tDeviceCore::tDeviceCore(nVQKORAS100::tStatus& status)
    : asyncIOLock_(),
      pnpState_(kPnPStateNotStarted),
      previousPnPState_(kPnPStateNotStarted),
      idleEvent_(true, true),
      openSessionCount_(0),
      requestsInFlight_(0),
      ioStateEvent_(true, true),
      ioState_(kIOStateClosed),
      dmaConfiguration_() {
  asyncIOList_.init();
  // Each creation is skipped once one has failed.
  asyncIOLock_.create(status);
  idleEvent_.createLock(status);
  ioStateEvent_.createLock(status);
}

tDeviceCore::~tDeviceCore() {
  asyncIOLock_.destroy();
  idleEvent_.destroyLock();
  ioStateEvent_.destroyLock();
}

const char* tDeviceCore::pnpStateName(uint32_t state) {
  switch (state) {
    case kPnPStateNotStarted: return "kPnPStateNotStarted";
    case kPnPStateReady: return "kPnPStateReady";
    case kPnPStateIOSuspended: return "kPnPStateIOSuspended";
    case kPnPStateSleep: return "kPnPStateSleep";
    case kPnPStateNotPresent: return "kPnPStateNotPresent";
    default: return "invalid";
  }
}

// --- defaults ---------------------------------------------------------------

tSession* tDeviceCore::openSession(const tEventDescriptor&, tDeviceInterface*,
                                   nVQKORAS100::tStatus& status) {
  VQ_SET_CODE(status, kStatusNotSupported);
  return nullptr;
}

void tDeviceCore::closeSession(const tEventDescriptor& ed) {
  if (ed.session == nullptr) return;
  // closing is set before the cancel, so startAsyncIO refuses new work for the session while old
  // work is being cancelled. An override that drops the cancel can leave waitAndCloseSession
  // waiting.
  ed.session->closing = 1;
  cancelSessionAsyncIO(ed.session);
}

void tDeviceCore::sessionClosed(const tEventDescriptor&, tSession*) {}

uint64_t tDeviceCore::read(const tEventDescriptor&, const tUserBuffer&,
                           nVQKORAS100::tStatus& status) {
  VQ_SET_CODE(status, kStatusNotSupported);
  return 0;
}

uint64_t tDeviceCore::write(const tEventDescriptor&, const tUserBuffer&,
                            nVQKORAS100::tStatus& status) {
  VQ_SET_CODE(status, kStatusNotSupported);
  return 0;
}

uint32_t tDeviceCore::ioControl(const tEventDescriptor&, uint32_t, const tUserBuffer&,
                                const tUserBuffer&, nVQKORAS100::tStatus& status) {
  VQ_SET_CODE(status, kStatusNotSupported);
  return 0;
}

void tDeviceCore::mapMemory(const tEventDescriptor&, tUserMemoryMap&,
                            nVQKORAS100::tStatus& status) {
  VQ_SET_CODE(status, kStatusNotSupported);
}

void tDeviceCore::unmapMemory(const tEventDescriptor&, tUserMemoryMap&) {}
void tDeviceCore::start(const tEventDescriptor&, nVQKORAS100::tStatus&) {}
void tDeviceCore::stop(const tEventDescriptor&) {}
void tDeviceCore::sleep(const tEventDescriptor&) {}
void tDeviceCore::wake(const tEventDescriptor&) {}
void tDeviceCore::enumerateChildren(const tEventDescriptor&) {}

void tDeviceCore::createIONotifier(const tEventDescriptor&, uint32_t, const tIONotifierParams&,
                                   nVQKORAS100::tStatus& status) {
  VQ_SET_CODE(status, kStatusNotSupported);
}

void tDeviceCore::destroyIONotifier(const tEventDescriptor&, uint32_t) {}

void tDeviceCore::configureDMA(uint32_t dmaType, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  dmaConfiguration_.setConfiguration(static_cast<tDMAConfiguration::tDMAType>(dmaType),
                                     nullptr);
}

void tDeviceCore::acquireAsyncIOLock() { asyncIOLock_.acquire(); }
void tDeviceCore::releaseAsyncIOLock() { asyncIOLock_.release(); }

// --- I/O state ----------------------------------------------------------------

void tDeviceCore::setIOState(uint32_t state) {
  // The state is stored before the event is set, so a woken beginIO caller reads the new value;
  // the release store pairs with the acquire in atomicLoad.
  __atomic_store_n(&ioState_, state, __ATOMIC_RELEASE);
  ioStateEvent_.set();
}

void tDeviceCore::resumeIO(const tEventDescriptor&) { setIOState(kIOStateOpen); }

void tDeviceCore::disableIO(const tEventDescriptor&) { setIOState(kIOStateClosed); }

bool tDeviceCore::suspendIO(const tEventDescriptor&, uint32_t suspendKind,
                            bool failIfSessionsOpen) {
  if (failIfSessionsOpen && getOpenSessionCount() != 0) return false;
  // Kinds 0 and 1 close the gate, so new requests fail; 2 and above pause it, so beginIO callers
  // wait. The gate shuts before the cancel to keep new work from arriving behind it. Nothing is
  // drained here; changePnPState does that.
  setIOState(suspendKind < 2 ? kIOStateClosed : kIOStatePaused);
  cancelAllAsyncIO();
  return true;
}

// The state is read before and after the request is counted; testing only before could let a
// request in after a drain had seen zero. Example: the count goes from 0 to 1, the state has
// become closed, the count returns to 0 and wakes the drain, and the next round fails with
// kStatusDeviceIODisabled. Each true result needs one endIO with the same session.
bool tDeviceCore::beginIO(tSession* session, nVQKORAS100::tStatus& status, uint32_t timeout) {
  bool waited = false;
  for (;;) {
    if (status.isFatal()) return false;
    const uint32_t state = atomicLoad(ioState_);
    if (state == kIOStateOpen) {
      atomicIncrement(requestsInFlight_);
      if (atomicLoad(ioState_) == kIOStateOpen) {
        if (session != nullptr) atomicIncrement(session->requestsInFlight);
        if (waited) ioStateEvent_.set();   // let other paused callers re-test
        return true;
      }
      // The state changed under us: undo, and let a drain see the count.
      if (atomicDecrement(requestsInFlight_) == 0) idleEvent_.set();
      continue;
    }
    if (state == kIOStateClosed) {
      if (waited) ioStateEvent_.set();
      VQ_SET_CODE(status, kStatusDeviceIODisabled);
      return false;
    }
    waited = true;
    // A nonzero timeout also makes the wait interruptible. Waking grants nothing: the loop tests
    // status and the state again.
    ioStateEvent_.wait(timeout, timeout != 0, status);
  }
}

// Only the request that takes a count from 1 to 0 sets its event. Passing a different session than
// at the start would leave the first one's count above zero and block waitAndCloseSession.
void tDeviceCore::endIO(tSession* session) {
  if (session != nullptr && atomicDecrement(session->requestsInFlight) == 0) {
    session->idle.set();
  }
  if (atomicDecrement(requestsInFlight_) == 0) idleEvent_.set();
}

bool tDeviceCore::waitForIOIdle(bool interruptible, nVQKORAS100::tStatus& status,
                                uint32_t timeout) {
  for (;;) {
    if (status.isFatal()) return false;
    // The count decides and the event only wakes; setting it again lets another waiter re-test.
    // New requests are not held back here, so the gate has to be shut beforehand.
    if (atomicLoad(requestsInFlight_) == 0) {
      idleEvent_.set();
      return true;
    }
    idleEvent_.wait(timeout, interruptible, status);
  }
}

// --- sessions -------------------------------------------------------------

tSession* tDeviceCore::openSessionChecked(const tEventDescriptor& ed,
                                          tDeviceInterface* interface,
                                          nVQKORAS100::tStatus& status) {
  tSession* session = openSession(ed, interface, status);
  // Failed or null opens are not counted, because openCallback does not hand them on for closing.
  // Lowering a count of 0 would wrap it to 4294967295, and suspendIO would see open sessions.
  if (status.isNotFatal() && session != nullptr) atomicIncrement(openSessionCount_);
  return session;
}

void tDeviceCore::waitAndCloseSession(const tEventDescriptor& ed, tSession* session) {
  nVQKORAS100::tStatus local;
  while (atomicLoad(session->requestsInFlight) != 0) {
    session->idle.wait(kWaitForever, false, local);
  }
  session->idle.set();
  atomicDecrement(openSessionCount_);
  // This comes last and the session is not touched afterwards, so an override may free it.
  sessionClosed(ed, session);
}

// --- PnP --------------------------------------------------------------------

bool tDeviceCore::changePnPState(const tEventDescriptor& ed, uint32_t target,
                                 uint32_t suspendKind, bool failIfSessionsOpen,
                                 nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  // NotPresent is final, and only known states can be reached; anything
  // else would never converge.
  if (target > kPnPStateNotPresent ||
      (pnpState_ == kPnPStateNotPresent && target != kPnPStateNotPresent)) {
    VQ_SET_CODE(status, kStatusWrongState);
    return false;
  }
  // Each round makes one step: Ready to NotPresent passes through IOSuspended and NotStarted, and
  // Sleep to Ready through IOSuspended. A failed or refused step leaves the last state reached in
  // place; earlier steps are not rolled back.
  while (pnpState_ != target) {
    const uint32_t from = pnpState_;
    switch (from) {
      case kPnPStateNotStarted:
        if (target == kPnPStateNotPresent) {
          disableIO(ed);
          previousPnPState_ = from;
          pnpState_ = kPnPStateNotPresent;
          return true;
        }
        // Reaching Ready this way does not itself change ioState_, which begins closed; I/O stays
        // shut unless start opens it, for example through resumeIO.
        start(ed, status);
        if (status.isFatal()) return false;
        previousPnPState_ = from;
        pnpState_ = kPnPStateReady;
        break;
      case kPnPStateReady:
        // The default refuses because of open sessions without touching status, so callers have to
        // check the result as well.
        if (!suspendIO(ed, suspendKind, failIfSessionsOpen)) return false;
        previousPnPState_ = from;
        pnpState_ = kPnPStateIOSuspended;
        break;
      case kPnPStateIOSuspended:
        if (target == kPnPStateReady) {
          resumeIO(ed);
          previousPnPState_ = from;
          pnpState_ = kPnPStateReady;
          return true;
        }
        if (target == kPnPStateSleep) {
          // sleep must not run with requests in flight. The wait has no time limit, and a separate
          // status keeps its errors out of the caller's.
          nVQKORAS100::tStatus drain;
          waitForIOIdle(false, drain, kWaitForever);
          sleep(ed);
          previousPnPState_ = from;
          pnpState_ = kPnPStateSleep;
          return true;
        }
        {
          nVQKORAS100::tStatus drain;
          waitForIOIdle(false, drain, kWaitForever);
        }
        stop(ed);
        previousPnPState_ = from;
        pnpState_ = kPnPStateNotStarted;
        break;
      case kPnPStateSleep:
        // Waking leads to IOSuspended, so I/O stays shut until a further step calls resumeIO.
        wake(ed);
        previousPnPState_ = from;
        pnpState_ = kPnPStateIOSuspended;
        break;
      default:
        VQ_SET_CODE(status, kStatusWrongState);
        return false;
    }
  }
  return true;
}

// --- asynchronous I/O --------------------------------------------------------

void tDeviceCore::startAsyncIO(tAsyncIO& asyncIO, tSession* session,
                               nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (session != nullptr && session->closing != 0) {
    VQ_SET_CODE(status, kStatusSessionClosing);
    return;
  }
  // Counts first and tests the state afterwards, as beginIO does, but a paused device refuses here
  // too instead of making the caller wait.
  atomicIncrement(requestsInFlight_);
  if (atomicLoad(ioState_) != kIOStateOpen) {
    if (atomicDecrement(requestsInFlight_) == 0) idleEvent_.set();
    VQ_SET_CODE(status, kStatusDeviceIODisabled);
    return;
  }
  if (session != nullptr) atomicIncrement(session->requestsInFlight);
  // State 1 is what cancelMatching looks for; the other fields are reset so that a finished record
  // can be started again.
  asyncIO.state = 1;
  asyncIO.cancelRequested = 0;
  asyncIO.excluded = 0;
  asyncIO.status = nVQKORAS100::tStatus();
  asyncIO.device = this;
  asyncIO.session = session;
  asyncIO.startCallback();
  acquireAsyncIOLock();
  asyncIOList_.append(asyncIO.deviceLink.link);
  if (session != nullptr) session->asyncIOList.append(asyncIO.sessionLink.link);
  releaseAsyncIOLock();
}

// A null session selects the device-wide list, and a null only selects all its records. The lock
// is held throughout, so a record's cancel and completeCallback run with it already taken.
void tDeviceCore::cancelMatching(tSession* session, tAsyncIO* only) {
  acquireAsyncIOLock();
  tListLink& head = session != nullptr ? session->asyncIOList : asyncIOList_;
  for (tListLink* link = head.next; link != &head;) {
    // Saved first, since a cancelled record is unlinked and its own link can no longer be
    // followed.
    tListLink* next = link->next;
    tAsyncIO* record = ownerOf(link);
    link = next;
    if (only != nullptr && record != only) continue;
    if (record->cancelRequested != 0 || record->excluded != 0 || record->state != 1) continue;
    // cancelRequested limits a record to one cancel per start. A false result leaves it listed and
    // counted; a state of 0 afterwards means it finished during cancel and must not be completed
    // twice.
    const bool cancelled = record->cancel();
    record->cancelRequested = 1;
    if (cancelled && record->state != 0) {
      record->sessionLink.link.unlink();
      record->deviceLink.link.unlink();
      record->state = 0;
      // The record has to survive this callback, because endIO still reads its session.
      record->completeCallback(nullptr);
      endIO(record->session);
    }
  }
  releaseAsyncIOLock();
}

void tDeviceCore::cancelAsyncIO(tAsyncIO& asyncIO) { cancelMatching(nullptr, &asyncIO); }
void tDeviceCore::cancelSessionAsyncIO(tSession* session) {
  if (session != nullptr) cancelMatching(session, nullptr);
}
void tDeviceCore::cancelAllAsyncIO() { cancelMatching(nullptr, nullptr); }

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
