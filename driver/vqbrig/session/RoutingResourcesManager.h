// The device's list of routing sessions: hands the current routing
// resources to every registered session and takes them back from all.
#pragma once
#include <stdint.h>

#include "vqbrig/session/RoutingSession.h"

namespace vqbrig {

class RoutingResourcesManager {
 public:
  explicit RoutingResourcesManager(nVQKORAS100::tStatus& status);
  virtual ~RoutingResourcesManager() {}

  virtual void setRoutingResources(RoutingResourcesInterface* resources);
  // Takes the resources from every session, drops it from the list and
  // demotes it: it stays without resources until it is closed.
  virtual void clearRoutingResources();
  virtual void registerRoutingSession(RoutingSessionBase* session);
  virtual void unregisterRoutingSession(RoutingSessionBase* session);

  RoutingResourcesInterface* resources() const { return resources_; }

 private:
  RoutingResourcesInterface* resources_;
  // List head: most recently registered first.
  RoutingSessionBase* head_;
  vqzorvikkbd::nVQKORA000::tRecursiveMutex lock_;
};

}  // namespace vqbrig
