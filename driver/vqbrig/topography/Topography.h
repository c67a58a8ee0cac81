// A topography with its run-time states: lookups, edge programming, the
// immediate terminal reset and the route search. The caller holds the
// routing resources' lock.
#pragma once
#include <stdint.h>

#include "vqbrig/GrowOnlyHeap.h"
#include "vqbrig/ResizeFn.h"
#include "vqbrig/RouteProgrammer.h"
#include "vqbrig/topography/RoutingState.h"
#include "vqdolm/DijkstraSolver.h"
#include "vqkora/status/tStatus.h"

namespace vqbrig {

// A list of terminal indices: a group's members, or one terminal alone.
struct MemberList {
  const uint32_t* indices;
  uint32_t count;
  uint32_t self;
};

typedef bool (*SeedFilter)(const RouteCalculationSeedBase& seed);

class Topography {
 public:
  Topography();

  void attach(TerminalState* terminals, EdgeState* edges, uint64_t terminalCount,
              uint64_t edgeCount);
  void setTopInfo(const TopInfo* top) { top_ = top; }
  const TopInfo* topInfo() const { return top_; }
  uint64_t terminalCount() const { return terminalCount_; }
  TerminalState* terminals() { return terminals_; }
  EdgeState* edges() { return edges_; }

  // Both states to their idle values (terminals unlinked, edges unreserved).
  void initializeStates();
  void resetTerminalStates();

  TerminalState* findTerminal(uint32_t id) {
    const uint32_t index = id - 1;
    // Ids that are their positions (checked once at set-up) need no record
    // read: a calculation looks every seed and target up twice.
    if (index < terminalCount_ && (denseIds_ || top_->terminals[index].id == id))
      return &terminals_[index];
    return denseIds_ ? nullptr : searchTerminal(id);
  }
  bool hasTerminal(uint32_t id) {
    return denseIds_ ? id - 1 < terminalCount_ : findTerminal(id) != nullptr;
  }
  const TerminalGroup* groupOf(const TerminalState* t) const {
    const uint32_t g = t->terminal->group;
    return g == 0 ? nullptr : &top_->groups[g - 1];
  }
  // Members of the terminal's group (possibly none), or the terminal alone.
  MemberList groupOrSelf(const TerminalState* t) const;
  TerminalState* stateOf(uint32_t index) { return &terminals_[index]; }
  EdgeState* firstInEdge(const TerminalState* t);
  EdgeState* defaultInEdge(const TerminalState* t);
  bool anyInEdgeReserved(const TerminalState* t) const;
  bool groupOrSelfInEdgesReserved(const TerminalState* t) const;
  bool anyOutEdgeReserved(const TerminalState* t) const;
  // The terminal before segment s of a route.
  static TerminalState* sourceOf(const TerminalState* start, const vqdolm::PathSegment* segments,
                                 uint32_t s) {
    return s == 0 ? const_cast<TerminalState*>(start) : segments[s - 1].terminal;
  }

  // Strict: every write gets `status`, stopping after the first failure.
  void programEdgeStrict(const EdgeState* e, RouteProgrammer* programmer, bool& begun,
                         nVQKORAS100::tStatus& status);
  // Collecting: every write is made, each on a status of its own merged
  // into `collected`.
  void programEdgeCollecting(const EdgeState* e, RouteProgrammer* programmer, bool& begun,
                             nVQKORAS100::tStatus& collected);
  static void endBatch(RouteProgrammer* programmer, bool begun);

  // Mode 0 the first in-edge, mode 1 the default in-edge; group partners
  // through their default in-edges. Refused while a reserved edge drives
  // the group (-89127).
  void resetTerminal(TerminalState* t, uint32_t mode, RouteProgrammer* programmer,
                     nVQKORAS100::tStatus& status);

  // The search: 1 when it ran and reached no target, else 0. Routes and
  // their array come from the route-allocation function.
  uint32_t calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds, uint32_t seedCount,
                          SeedFilter filter, const uint32_t* targetIds, uint32_t targetCount,
                          uint32_t flags, Route**& routes, uint32_t& routeCount,
                          nVQKORAS100::tStatus& status);

  void setResizeContexts(void* context) {
    solver_.pathContext = context;
    routeContext_ = context;
  }
  void* allocateTemporary(uint64_t size) {
    return resizeIn(routeAlloc_, nullptr, size, routeContext_);
  }
  void releaseTemporary(void* block) { if (block != nullptr) routeAlloc_(block, 0, routeContext_); }

 private:
  // The fallback for tables whose ids are not their positions.
  TerminalState* searchTerminal(uint32_t id);
  void releaseRoute(Route* route);
  bool copyRoute(const Route& from, Route& to);
  bool makeAlternative(Route& a);
  uint32_t deduplicateGroups(Route** slots, uint32_t count);
  // False only when no other terminal of t's group has in-edges: every
  // terminal with in-edges and a group is then one of the group's members
  // (checked at set-up), so its members, less t itself when t has in-edges,
  // are all the candidates there are.
  bool mayHaveDrivablePartner(const TerminalState* t) const {
    const uint32_t self = t->terminal->inEdgeCount != 0 ? 1 : 0;
    return !drivableAreMembers_ || top_->groups[t->terminal->group - 1].memberCount > self;
  }
  bool addSiblings(Route& route);

  TerminalState* terminals_;
  EdgeState* edges_;
  uint64_t terminalCount_;
  uint64_t edgeCount_;
  vqdolm::DijkstraSolver solver_;
  ResizeFn routeAlloc_;
  void* routeContext_;
  const TopInfo* top_;
  // Without any inverting edge no route has an alternative: skip the search.
  bool anyInvertingEdge_;
  // Without a group of two members no route has siblings: skip that pass.
  bool anyGroupOfSeveral_;
  // Every terminal with in-edges and a group is in the group's member list.
  bool drivableAreMembers_;
  // Every terminal's id is its index + 1.
  bool denseIds_;
};

}  // namespace vqbrig
