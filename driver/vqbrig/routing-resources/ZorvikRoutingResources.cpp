/*
 * Ties the board's routing resources to their topography table: the base gets topInfo first, then
 * the embedded state arrays.
 */
#include "vqbrig/routing-resources/ZorvikRoutingResources.h"

#include "vqkora/cppNewDelete/newDelete.h"

namespace zorvikTriggerRouting {

RoutingResources* RoutingResources::create(vqbrig::RouteProgrammer* programmer,
                                           nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  return new (VQ_NEW_ARGS(status)) RoutingResources(programmer, status);
}

RoutingResources::RoutingResources(vqbrig::RouteProgrammer* programmer,
                                   nVQKORAS100::tStatus& status)
    : vqbrig::RoutingResources(programmer, &topInfo, status) {
  attachStates(terminalStates_, edgeStates_, kTerminalCount, kEdgeCount);
}

RoutingResources::~RoutingResources() {
  // Both calls need the embedded state arrays, which no longer exist once the base destructor
  // runs.
  topography().resetTerminalStates();
  teardown();
}

}  // namespace zorvikTriggerRouting
