/*
 * Carries one session's routing requests to the resources the manager handed it, and tracks the
 * routes it owns. A request tests active_, takes the session's lock, checks for resources and then
 * calls them; results leave through user buffer wrappers. The id of a calculated route joins
 * routeIds_, and reserving, programming, undoing either and destroying work only on ids found
 * there. The manager sets and clears resources_ under the same lock, and clearing destroys the
 * routes still held. The derived session adds a notifier through which a demotion reaches the
 * user.
 */
#include "vqbrig/session/RoutingSession.h"

#include "vqbrig/routingLimits.h"
#include "vqbrig/session/RoutingResourcesManager.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/status/statusCodes.h"

namespace vqbrig {

using vqzorvikkbd::nVQKORA000::kStatusBufferTooSmall;
using vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;
using vqzorvikkbd::nVQKORA000::kStatusResourceNotAvailable;
using vqzorvikkbd::nVQKORA000::tRecursiveMutexGuard;

RoutingSessionBase::RoutingSessionBase(RoutingResourcesManager* manager,
                                       nVQKORAS100::tStatus& status)
    : RoutingSessionBase(manager, status, DeferRegistration{}) {
  registerWithManager();
}

RoutingSessionBase::RoutingSessionBase(RoutingResourcesManager* manager,
                                       nVQKORAS100::tStatus& status, DeferRegistration)
    : next_(this), prev_(this), manager_(manager), resources_(nullptr), active_(0),
      registered_(0) {
  lock_.create(status);
  // Set only when the lock was made without error. Methods that take the lock test active_ first,
  // so an inactive session never touches a lock that may not exist.
  if (status.isNotFatal()) active_ = 1;
}

void RoutingSessionBase::registerWithManager() {
  // An inactive session or one without a manager stays off the list, and a second call does
  // nothing.
  if (active_ == 0 || manager_ == nullptr || registered_ != 0) return;
  registered_ = 1;
  manager_->registerRoutingSession(this);
}

void RoutingSessionBase::unregisterFromManager() {
  if (registered_ == 0) return;
  // Called without the session's lock: the manager takes its own lock first and then the
  // session's, and the opposite order could deadlock with a clear running at the same time. The
  // manager also makes the session destroy its remaining routes.
  manager_->unregisterRoutingSession(this);
  registered_ = 0;
}

RoutingSessionBase::~RoutingSessionBase() {
  // For a derived session that has already unregistered, registered_ is 0 and this does nothing.
  unregisterFromManager();
  lock_.destroy();
}

bool RoutingSessionBase::haveResources(nVQKORAS100::tStatus& status) {
  // An error already in the status is kept rather than replaced by the missing-resources code.
  if (status.isFatal()) return false;
  if (resources_ == nullptr) {
    VQ_SET_CODE(status, kStatusResourceNotAvailable);
    return false;
  }
  return true;
}

bool RoutingSessionBase::ownedWithResources(uint32_t routeId, nVQKORAS100::tStatus& status) {
  if (!haveResources(status)) return false;
  if (!routeIds_.contains(routeId)) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return false;
  }
  return true;
}

void RoutingSessionBase::destroyAll(RoutingResourcesInterface* resources,
                                    const RoutePossibilityBase* records, uint32_t count) {
  // Used for routes whose ids have not joined routeIds_ yet, so the list needs no change.
  for (uint32_t i = 0; i < count; ++i) resources->destroyRoute(records[i].routeId);
}

bool RoutingSessionBase::calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds,
                                        uint32_t seedCount, const uint32_t* destinations,
                                        uint32_t destinationCount, uint32_t flags,
                                        KORAUserBufferWrapper& possibilities, uint32_t& count,
                                        nVQKORAS100::tStatus& status) {
  if (active_ == 0) return false;
  tRecursiveMutexGuard guard(lock_);
  if (!haveResources(status)) return false;
  // The counts size the search's route slots.
  if (seedCount > kMaxRoutingRecords || destinationCount > kMaxRoutingRecords) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return false;
  }
  RoutingResourcesInterface* resources = resources_;
  RoutePossibilityBase* records = nullptr;
  uint32_t n = 0;
  bool result = resources->calculateRoute(owner, seeds, seedCount, destinations,
                                          destinationCount, flags, records, n, status);
  if (status.isNotFatal()) {
    // On entry count is the caller's capacity in records. With room for 4 and 6 routes found,
    // count becomes 6, nothing is written and all six routes are destroyed, so the caller must
    // calculate again with a larger buffer.
    if (count < n) {
      count = n;
      VQ_SET_CODE(status, kStatusBufferTooSmall);
      destroyAll(resources, records, n);
      result = false;
    } else if (!routeIds_.makeRoom(n, status)) {
      // Room for the ids before anything reaches the user.
      destroyAll(resources, records, n);
      result = false;
    } else {
      count = n;
      if (n != 0) {
        possibilities.writeToBuffer(0, records, sizeof(RoutePossibilityBase) * uint64_t{n}, status);
      }
      // The user did not get the records, so the new routes are destroyed here; no id has been
      // appended yet, and nothing else would release them.
      if (status.isFatal()) {
        destroyAll(resources, records, n);
        result = false;
      } else {
        // Cannot fail or overrun, since makeRoom(n) succeeded above and the lock has been held
        // since.
        for (uint32_t i = 0; i < n; ++i) routeIds_.append(records[i].routeId);
      }
    }
  }
  // The resources allocated the records, so the array goes back through their helper on every
  // path, success or failure.
  resources->getAllocHelper().replace(records, 0);
  return status.isNotFatal() && result;
}

bool RoutingSessionBase::calculateRoute(uint64_t owner, KORAUserBufferWrapper& seeds,
                                        uint32_t seedCount, KORAUserBufferWrapper& destinations,
                                        uint32_t destinationCount, uint32_t flags,
                                        KORAUserBufferWrapper& possibilities, uint32_t& count,
                                        nVQKORAS100::tStatus& status) {
  if (active_ == 0 || status.isFatal()) return false;
  // Taken before the copy because seedStorage_ and destinationStorage_ are shared by all calls on
  // this session. The array form below takes it again, which the recursive mutex allows.
  tRecursiveMutexGuard guard(lock_);
  // Widened to 64 bits before multiplying, so a huge count cannot wrap to a small size and pass
  // the buffer check below.
  const uint64_t seedBytes = sizeof(RouteCalculationSeedBase) * uint64_t{seedCount};
  const uint64_t destinationBytes = sizeof(uint32_t) * uint64_t{destinationCount};
  if (seedCount > kMaxRoutingRecords || destinationCount > kMaxRoutingRecords ||
      seeds.getSize() < seedBytes || destinations.getSize() < destinationBytes) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return false;
  }
  RouteCalculationSeedBase* seedArray = seedStorage_;
  uint32_t* destinationArray = destinationStorage_;
  // Up to 16 records use the session's own storage and larger requests go to the heap: 20
  // destinations need 80 bytes there. Seeds and destinations are decided separately.
  if (seedCount > kStorageRecords) {
    seedArray = new (VQ_NEW_ARGS(status)) RouteCalculationSeedBase[seedCount];
  }
  if (destinationCount > kStorageRecords) {
    destinationArray = new (VQ_NEW_ARGS(status)) uint32_t[destinationCount];
  }
  if (seedBytes != 0) seeds.readFromBuffer(0, seedArray, seedBytes, status);
  if (destinationBytes != 0) destinations.readFromBuffer(0, destinationArray, destinationBytes, status);
  bool result = false;
  if (status.isNotFatal()) {
    result = calculateRoute(owner, seedArray, seedCount, destinationArray, destinationCount,
                            flags, possibilities, count, status);
  }
  // Comparing with the member arrays tells heap memory from the session's own storage, which must
  // not be freed.
  if (seedArray != seedStorage_) operator delete[](seedArray);
  if (destinationArray != destinationStorage_) operator delete[](destinationArray);
  return result;
}

void RoutingSessionBase::destroyRoute(uint32_t routeId) {
  if (active_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  // Removing the id doubles as the ownership test: an id this session does not hold, or one it
  // already destroyed, is ignored.
  if (!routeIds_.remove(routeId)) return;
  if (resources_ != nullptr) resources_->destroyRoute(routeId);
}

void RoutingSessionBase::reserveRoute(uint32_t routeId, KORAUserBufferWrapper& conflicts,
                                      uint32_t& count, nVQKORAS100::tStatus& status) {
  if (active_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  if (!ownedWithResources(routeId, status)) return;
  RouteConflict* records = nullptr;
  // Without conflicting edges the resources leave the count alone.
  uint32_t m = 0;
  resources_->reserveRoute(routeId, records, m, status);
  // count enters as the caller's capacity and can only shrink. With room for 3, two conflicts give
  // 2, while five leave it at 3 and only the first three are written.
  if (m < count) count = m;
  // A failed copy gets its own status, so the outcome of the reservation stays as reserveRoute
  // left it; the caller sees the failed copy only as a count of 0.
  nVQKORAS100::tStatus copy;
  conflicts.writeToBuffer(0, records, sizeof(RouteConflict) * uint64_t{count}, copy);
  if (copy.isFatal()) count = 0;
  resources_->getAllocHelper().replace(records, 0);
}

void RoutingSessionBase::programRoute(uint32_t routeId, nVQKORAS100::tStatus& status) {
  if (active_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  if (!ownedWithResources(routeId, status)) return;
  resources_->programRoute(routeId, status);
}

void RoutingSessionBase::unreserveRoute(uint32_t routeId) {
  if (active_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  // There is no status to report through, so a route that is not owned, or missing resources,
  // makes this a silent no-op.
  if (resources_ != nullptr && routeIds_.contains(routeId)) resources_->unreserveRoute(routeId);
}

void RoutingSessionBase::unprogramRoute(uint32_t routeId) {
  if (active_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  if (resources_ != nullptr && routeIds_.contains(routeId)) resources_->unprogramRoute(routeId);
}

void RoutingSessionBase::resetTerminal(uint32_t terminalId, uint32_t mode,
                                       nVQKORAS100::tStatus& status) {
  if (active_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  // The request names a terminal and not a route, so only resources are required and routeIds_ is
  // not consulted.
  if (!haveResources(status)) return;
  resources_->resetTerminal(terminalId, mode, status);
}

uint32_t RoutingSessionBase::calculateResetTerminal(uint64_t owner, uint32_t terminalId,
                                                    uint32_t mode, nVQKORAS100::tStatus& status) {
  if (active_ == 0) return 0;
  tRecursiveMutexGuard guard(lock_);
  // Room comes first, so a route that gets created can always be recorded; without it the session
  // could not find the route again to destroy it.
  if (!haveResources(status) || !routeIds_.makeRoom(1, status)) return 0;
  const uint32_t id = resources_->calculateResetTerminal(owner, terminalId, mode, status);
  // An id of 0 means no route was made, so it must not enter the list.
  if (status.isFatal() || id == 0) return 0;
  routeIds_.append(id);
  return id;
}

void RoutingSessionBase::getRouteTerminalPath(uint32_t routeId, KORAUserBufferWrapper& path,
                                              uint32_t& count, nVQKORAS100::tStatus& status) {
  if (active_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  if (!haveResources(status)) return;
  uint32_t* ids = nullptr;
  uint32_t n = 0;
  resources_->getRouteTerminalPath(routeId, ids, n, status);
  if (status.isNotFatal()) {
    // count goes in as capacity and comes out as the path's length either way. With room for 3 and
    // a path of 5, nothing is written and count becomes 5, the size to retry with.
    if (count >= n) {
      path.writeToBuffer(0, ids, sizeof(uint32_t) * uint64_t{n}, status);
      count = n;
    } else {
      count = n;
      VQ_SET_CODE(status, kStatusBufferTooSmall);
    }
  }
  resources_->getAllocHelper().replace(ids, 0);
}

void RoutingSessionBase::getTopographyName(KORAUserBufferWrapper& name,
                                           nVQKORAS100::tStatus& status) {
  if (active_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  if (!haveResources(status)) return;
  const char* text = resources_->getTopInfo()->name;
  uint64_t length = 0;
  while (text[length] != 0) ++length;
  // Room for the terminator is required.
  if (name.getSize() <= length) {
    VQ_SET_CODE(status, kStatusBufferTooSmall);
    return;
  }
  // Copies the terminator too: a name of 20 characters writes 21 bytes.
  name.writeToBuffer(0, text, length + 1, status);
}

void RoutingSessionBase::setRoutingResources(RoutingResourcesInterface* resources) {
  if (active_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  resources_ = resources;
}

void RoutingSessionBase::clearRoutingResources() {
  if (active_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  if (resources_ != nullptr) {
    // Destroys the newest route first, taking each id off the list before its route goes. The loop
    // must finish before resources_ is cleared, as the routes can only be destroyed through it.
    while (routeIds_.size() != 0) {
      const uint32_t id = routeIds_.at(routeIds_.size() - 1);
      routeIds_.removeLast();
      resources_->destroyRoute(id);
    }
  }
  resources_ = nullptr;
}

RoutingSession::~RoutingSession() {
  // Must come first: it waits for the manager's lock, so a clear in progress finishes its
  // demotion, and none can reach the notifier once it is being closed.
  unregisterFromManager();
  closeNotifier();
}

void RoutingSession::demoteSession() {
  if (!isActive()) return;
  tRecursiveMutexGuard guard(sessionLock());
  if (!notifier_.isConnected()) return;
  // A notification that fails is dropped, because a demotion has no caller to report to and the
  // manager goes on to its next session.
  nVQKORAS100::tStatus ignored;
  notifier_.notify(nullptr, 0, ignored);
}

void RoutingSession::openNotifier(const vqzorvikkbd::nVQKORA000::tIONotifierParams& params,
                                  nVQKORAS100::tStatus& status) {
  if (!isActive()) return;
  tRecursiveMutexGuard guard(sessionLock());
  notifier_.initialize(params, status);
}

void RoutingSession::closeNotifier() {
  if (!isActive()) return;   // never opened: its lock was not made
  tRecursiveMutexGuard guard(sessionLock());
  if (notifier_.isConnected()) notifier_.close();
}

}  // namespace vqbrig
