// The board's routing resources: the generic resources with the state
// arrays of the "zorvikTriggerRouting" topography embedded, so the whole
// object is one allocation.
#pragma once
#include "vqbrig/routing-resources/RoutingResources.h"
#include "vqbrig/topography/zorvikTriggerRouting.h"

namespace zorvikTriggerRouting {

class RoutingResources : public vqbrig::RoutingResources {
 public:
  // Null (and -52000) when the object cannot be allocated; an object whose
  // lock could not be made is returned inert, with the error in the status.
  static RoutingResources* create(vqbrig::RouteProgrammer* programmer,
                                  nVQKORAS100::tStatus& status);
  ~RoutingResources() override;

 private:
  RoutingResources(vqbrig::RouteProgrammer* programmer, nVQKORAS100::tStatus& status);

  vqbrig::TerminalState terminalStates_[kTerminalCount];
  vqbrig::EdgeState edgeStates_[kEdgeCount];
};

}  // namespace zorvikTriggerRouting
