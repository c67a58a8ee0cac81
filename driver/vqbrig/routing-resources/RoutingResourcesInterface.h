// What a routing session sees of the routing resources.
#pragma once
#include <stdint.h>

#include "vqbrig/ResizeFn.h"
#include "vqbrig/topography/RoutingState.h"
#include "vqkora/status/tStatus.h"

namespace vqbrig {

// Lets a session handle routes purely by id: calculateRoute or calculateResetTerminal yields one,
// reserveRoute must succeed before programRoute, and destroyRoute ends it. An id of 0 means that
// no route was made. Arrays passed by reference, such as possibilities, conflicts and path, may be
// replaced during a call, so the caller has to allocate and release them through getAllocHelper()
// and must not keep older pointers to them. Errors come back in the status; the calls without one
// ignore unknown ids.
class RoutingResourcesInterface {
 public:
  virtual ~RoutingResourcesInterface() {}
  virtual AllocHelper getAllocHelper() const = 0;
  virtual const TopInfo* getTopInfo() const = 0;
  virtual void resetTerminal(uint32_t terminalId, uint32_t mode, nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t calculateResetTerminal(uint64_t owner, uint32_t terminalId, uint32_t mode,
                                          nVQKORAS100::tStatus& status) = 0;
  virtual void resetAllTerminalsToDefault(nVQKORAS100::tStatus& status) = 0;
  virtual bool calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds,
                              uint32_t seedCount, const uint32_t* targetIds, uint32_t targetCount,
                              uint32_t flags, RoutePossibilityBase*& possibilities,
                              uint32_t& count, nVQKORAS100::tStatus& status) = 0;
  virtual void destroyRoute(uint32_t routeId) = 0;
  virtual void reserveRoute(uint32_t routeId, RouteConflict*& conflicts, uint32_t& conflictCount,
                            nVQKORAS100::tStatus& status) = 0;
  virtual void unreserveRoute(uint32_t routeId) = 0;
  virtual void programRoute(uint32_t routeId, nVQKORAS100::tStatus& status) = 0;
  virtual void unprogramRoute(uint32_t routeId) = 0;
  virtual void getRouteTerminalPath(uint32_t routeId, uint32_t*& path, uint32_t& capacity,
                                    nVQKORAS100::tStatus& status) = 0;
  virtual uint32_t getRouteState(uint32_t routeId) = 0;
};

}  // namespace vqbrig
