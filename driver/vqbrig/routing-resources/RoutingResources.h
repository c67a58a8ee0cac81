// The run-time side of one topography: terminal and edge states, the route
// database, the route programmer and the one recursive lock every operation
// runs under.
#pragma once
#include <stdint.h>

#include "vqbrig/RouteProgrammer.h"
#include "vqbrig/routing-resources/RouteDatabase.h"
#include "vqbrig/routing-resources/RoutingResourcesInterface.h"
#include "vqbrig/topography/Topography.h"
#include "vqkora/synchronization/tMutex.h"

namespace vqbrig {

class RoutingResources : public RoutingResourcesInterface {
 public:
  ~RoutingResources() override;

  AllocHelper getAllocHelper() const override { return allocHelper_; }
  const TopInfo* getTopInfo() const override { return topography_.topInfo(); }
  void resetTerminal(uint32_t terminalId, uint32_t mode, nVQKORAS100::tStatus& status) override;
  uint32_t calculateResetTerminal(uint64_t owner, uint32_t terminalId, uint32_t mode,
                                  nVQKORAS100::tStatus& status) override;
  void resetAllTerminalsToDefault(nVQKORAS100::tStatus& status) override;
  bool calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds, uint32_t seedCount,
                      const uint32_t* targetIds, uint32_t targetCount, uint32_t flags,
                      RoutePossibilityBase*& possibilities, uint32_t& count,
                      nVQKORAS100::tStatus& status) override;
  void destroyRoute(uint32_t routeId) override;
  void reserveRoute(uint32_t routeId, RouteConflict*& conflicts, uint32_t& conflictCount,
                    nVQKORAS100::tStatus& status) override;
  void unreserveRoute(uint32_t routeId) override;
  void programRoute(uint32_t routeId, nVQKORAS100::tStatus& status) override;
  void unprogramRoute(uint32_t routeId) override;
  void getRouteTerminalPath(uint32_t routeId, uint32_t*& path, uint32_t& capacity,
                            nVQKORAS100::tStatus& status) override;
  uint32_t getRouteState(uint32_t routeId) override;

  bool isInitialized() const { return initialized_ != 0; }
  static bool seedHasInversionConstraint(const RouteCalculationSeedBase& seed) {
    return seed.inversionConstraint != 0;
  }

  // Inspection for tests and the engine host.
  const EdgeState& edgeState(uint32_t index) { return topography_.edges()[index]; }
  RouteDatabase& database() { return database_; }

 protected:
  RoutingResources(RouteProgrammer* programmer, const TopInfo* top, nVQKORAS100::tStatus& status);
  // Points the topography at the derived class's state arrays.
  void attachStates(TerminalState* terminals, EdgeState* edges, uint64_t terminalCount,
                    uint64_t edgeCount);
  Topography& topography() { return topography_; }
  // Destroys every route (unprogramming and unreserving it), the lock and
  // the database; the derived class calls it while its state arrays live.
  void teardown();

 private:
  void unprogram(RouteInDB& route);
  void unreserve(RouteInDB& route);
  void rollBackProgramming(RouteInDB& route, uint64_t raisedSiblings, uint64_t raisedSegments);
  void reportConflicts(EdgeState* const* edges, uint32_t edgeCount, RouteConflict*& conflicts,
                       uint32_t& conflictCount);

  Topography topography_;
  RouteProgrammer* programmer_;
  RouteDatabase database_;
  uint8_t initialized_;
  AllocHelper allocHelper_;
  vqzorvikkbd::nVQKORA000::tRecursiveMutex lock_;
};

}  // namespace vqbrig
