// A board session's routing session: the routes it calculated, the user
// buffers their results go to, and the routing resources it was handed.
#pragma once
#include <stdint.h>

#include "vqbrig/routing-resources/RoutingResourcesInterface.h"
#include "vqbrig/session/KORAUserBufferWrapper.h"
#include "vqbrig/session/RouteIdList.h"
#include "vqkora/io_notification/tIONotifier.h"
#include "vqkora/synchronization/tMutex.h"

namespace vqbrig {

class RoutingResourcesManager;

class RoutingSessionBase {
 public:
  static constexpr uint32_t kStorageRecords = 16;

  // Active, and registered with the manager, when the status holds no error.
  RoutingSessionBase(RoutingResourcesManager* manager, nVQKORAS100::tStatus& status);
  virtual ~RoutingSessionBase();
  RoutingSessionBase(const RoutingSessionBase&) = delete;
  RoutingSessionBase& operator=(const RoutingSessionBase&) = delete;

  virtual uint32_t queryVersion() { return 1; }
  // Reads seeds and destinations from user buffers (each at least count
  // records long), then as the array form.
  virtual bool calculateRoute(uint64_t owner, KORAUserBufferWrapper& seeds, uint32_t seedCount,
                              KORAUserBufferWrapper& destinations, uint32_t destinationCount,
                              uint32_t flags, KORAUserBufferWrapper& possibilities,
                              uint32_t& count, nVQKORAS100::tStatus& status);
  virtual bool calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds,
                              uint32_t seedCount, const uint32_t* destinations,
                              uint32_t destinationCount, uint32_t flags,
                              KORAUserBufferWrapper& possibilities, uint32_t& count,
                              nVQKORAS100::tStatus& status);
  virtual void destroyRoute(uint32_t routeId);
  virtual void reserveRoute(uint32_t routeId, KORAUserBufferWrapper& conflicts, uint32_t& count,
                            nVQKORAS100::tStatus& status);
  virtual void programRoute(uint32_t routeId, nVQKORAS100::tStatus& status);
  virtual void unreserveRoute(uint32_t routeId);
  virtual void unprogramRoute(uint32_t routeId);
  virtual void resetTerminal(uint32_t terminalId, uint32_t mode, nVQKORAS100::tStatus& status);
  virtual uint32_t calculateResetTerminal(uint64_t owner, uint32_t terminalId, uint32_t mode,
                                          nVQKORAS100::tStatus& status);
  virtual void getRouteTerminalPath(uint32_t routeId, KORAUserBufferWrapper& path,
                                    uint32_t& count, nVQKORAS100::tStatus& status);
  virtual void getTopographyName(KORAUserBufferWrapper& name, nVQKORAS100::tStatus& status);
  virtual void demoteSession() {}
  virtual void setRoutingResources(RoutingResourcesInterface* resources);
  virtual void clearRoutingResources();

  bool isActive() const { return active_ != 0; }

 protected:
  // For a derived session: it registers once it is whole, and unregisters
  // before its own part goes, so the manager never calls into a part-built
  // or part-destroyed object.
  struct DeferRegistration {};
  RoutingSessionBase(RoutingResourcesManager* manager, nVQKORAS100::tStatus& status,
                     DeferRegistration);
  void registerWithManager();
  void unregisterFromManager();
  vqzorvikkbd::nVQKORA000::tRecursiveMutex& sessionLock() { return lock_; }

 public:
  uint64_t ownedRouteCount() const { return routeIds_.size(); }
  uint32_t ownedRoute(uint64_t i) const { return routeIds_.at(i); }

 private:
  friend class RoutingResourcesManager;
  bool haveResources(nVQKORAS100::tStatus& status);
  // Resources, and a route of this session (-52020, -52005).
  bool ownedWithResources(uint32_t routeId, nVQKORAS100::tStatus& status);
  void destroyAll(RoutingResourcesInterface* resources, const RoutePossibilityBase* records,
                  uint32_t count);

  // Link in the manager's list; self-linked when not registered.
  RoutingSessionBase* next_;
  RoutingSessionBase* prev_;
  RoutingResourcesManager* manager_;
  RoutingResourcesInterface* resources_;
  RouteIdList routeIds_;
  vqzorvikkbd::nVQKORA000::tRecursiveMutex lock_;
  uint8_t active_;
  uint8_t registered_;
  RouteCalculationSeedBase seedStorage_[kStorageRecords];
  uint32_t destinationStorage_[kStorageRecords];
};

// The board's routing session: demotion reaches the user through the
// session's I/O notifier. The user opens and closes that notifier under the
// session's mutex, the one a demotion takes to read it.
class RoutingSession : public RoutingSessionBase {
 public:
  RoutingSession(RoutingResourcesManager* manager, nVQKORAS100::tStatus& status)
      : RoutingSessionBase(manager, status, DeferRegistration{}) {
    registerWithManager();
  }
  ~RoutingSession() override;

  void demoteSession() override;
  // Connects the notifier to the user's port (replacing an earlier one).
  void openNotifier(const vqzorvikkbd::nVQKORA000::tIONotifierParams& params,
                    nVQKORAS100::tStatus& status);
  // Sends the close message when connected.
  void closeNotifier();
  vqzorvikkbd::nVQKORA000::tIONotifier& notifier() { return notifier_; }

 private:
  vqzorvikkbd::nVQKORA000::tIONotifier notifier_;
};

}  // namespace vqbrig
