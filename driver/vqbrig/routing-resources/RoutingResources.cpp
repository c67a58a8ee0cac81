/*
 * Takes routes through three states, calculated, reserved and programmed, over the terminals and
 * edges of one topography. Calculation searches in an arena that lasts for one call and copies
 * what it finds into the database, where the later calls look a route up by its id. Routes may
 * share an edge, so an edge counts its reservations and its programmed uses, and undoing a step
 * lowers the counts that the step raised. Destroying runs unreserve, which runs unprogram, so a
 * route can be taken down from whichever state it has reached.
 */
#include "vqbrig/routing-resources/RoutingResources.h"

#include "source/nonvolatileMemory/replaceAllocation.h"
#include "vqbrig/GrowOnlyHeap.h"
#include "vqbrig/routingCodes.h"
#include "vqkora/status/statusCodes.h"

namespace vqbrig {

using vqdolm::PathSegment;
using vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;
using vqzorvikkbd::nVQKORA000::kStatusOutOfMemory;
using vqzorvikkbd::nVQKORA000::tRecursiveMutexGuard;

namespace {

// Points the search's allocation functions at one call's arena.
class ArenaScope {
 public:
  // The topography is shared between calls, so a scope is opened after the lock guard and
  // therefore ends before the lock is released.
  ArenaScope(Topography& topography, uint64_t blockSize)
      : topography_(topography), heap_(blockSize, 8) {
    topography_.setResizeContexts(&heap_);
  }
  // The body runs before the members are destroyed, so the topography lets go of heap_ while it
  // still exists.
  ~ArenaScope() { topography_.setResizeContexts(nullptr); }

 private:
  Topography& topography_;
  GrowOnlyHeap heap_;
};

bool isSticky(const TerminalState* t) { return (t->terminal->flags & kTerminalSticky) != 0; }

// A route without segments ends where it starts, the same rule as RouteInDB::end().
const TerminalState* endOf(const Route& r) {
  return r.segmentCount == 0 ? r.start : r.segments[r.segmentCount - 1].terminal;
}

}  // namespace

// If the lock cannot be created, initialized_ stays 0 and the public operations return before they
// reach the database. No states are attached yet; the derived class does that through
// attachStates.
RoutingResources::RoutingResources(RouteProgrammer* programmer, const TopInfo* top,
                                   nVQKORAS100::tStatus& status)
    : programmer_(programmer), initialized_(0),
      allocHelper_{vqzorvikkbd::defaultReplaceAllocationHook, nullptr} {
  topography_.setTopInfo(top);
  lock_.create(status);
  initialized_ = status.isFatal() ? 0 : 1;
}

// Has to come before the first calculation or reservation, since both work on these arrays. The
// topography goes on using them until teardown detaches them.
void RoutingResources::attachStates(TerminalState* terminals, EdgeState* edges,
                                    uint64_t terminalCount, uint64_t edgeCount) {
  topography_.attach(terminals, edges, terminalCount, edgeCount);
  topography_.initializeStates();
}

// After an earlier teardown by the derived class, initialized_ is 0 and no arrays are attached, so
// this run touches neither edges nor terminals.
RoutingResources::~RoutingResources() { teardown(); }

// Takes no guard and destroys the lock, so no other operation may be running or start afterwards.
void RoutingResources::teardown() {
  if (initialized_ != 0) {
    // Last route first; the programmer must still exist for the resets.
    while (database_.size() != 0) {
      RouteInDB& route = database_.at(database_.size() - 1);
      // The entry holds the segment lists that say which edge counts to lower, so it is unreserved
      // before it is removed.
      unreserve(route);
      database_.remove(&route);
    }
  }
  lock_.destroy();
  database_.freeAll();
  if (topography_.terminals() != nullptr) topography_.resetTerminalStates();
  // The state arrays may go before the base destructor runs.
  topography_.attach(nullptr, nullptr, 0, 0);
  initialized_ = 0;
}

// --- Queries ----------------------------------------------------------------

uint32_t RoutingResources::getRouteState(uint32_t routeId) {
  if (initialized_ == 0) return 0;
  tRecursiveMutexGuard guard(lock_);
  const RouteInDB* route = database_.find(routeId);
  return route == nullptr ? 0 : route->state;
}

// The path buffer must come from the same allocation helper, or be null with a capacity of 0,
// because a buffer that is too small is replaced through that helper. An unknown id is an invalid
// argument.
void RoutingResources::getRouteTerminalPath(uint32_t routeId, uint32_t*& path,
                                            uint32_t& capacity, nVQKORAS100::tStatus& status) {
  if (initialized_ == 0 || status.isFatal()) return;
  tRecursiveMutexGuard guard(lock_);
  const RouteInDB* route = database_.find(routeId);
  if (route == nullptr) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  // The start terminal has no segment of its own, so a route of 2 segments yields 3 ids. Siblings
  // are not part of the path.
  const uint64_t n = route->segments.size + 1;
  if (n > capacity) {
    uint32_t* fresh = static_cast<uint32_t*>(allocHelper_.replace(path, n * sizeof(uint32_t)));
    if (fresh == nullptr) {
      VQ_SET_CODE(status, kStatusOutOfMemory);
      return;
    }
    path = fresh;
  }
  // From here on capacity is the number of ids written, not the room in the buffer: a buffer for 8
  // ids that receives 3 comes back with 3.
  capacity = static_cast<uint32_t>(n);
  path[0] = route->start->terminal->id;
  for (uint64_t i = 0; i < route->segments.size; ++i) {
    path[i + 1] = route->segments.data[i].terminal->terminal->id;
  }
}

// --- Calculation --------------------------------------------------------------

static bool seedHasNoInversionConstraint(const RouteCalculationSeedBase& seed) {
  return seed.inversionConstraint == 0;
}

// Fills each gap with the list's last route (the order changes).
static void closeGaps(Route** list, uint32_t& n) {
  for (uint32_t i = 0; i < n; ++i) {
    // The route moved in may itself be a gap, hence the loop: {null, B, null} with n = 3 first
    // takes the null from slot 2, then B from slot 1, and ends as {B} with n = 1. The test n > i
    // stops it when slot i was the last one.
    while (list[i] == nullptr && n > i) {
      list[i] = list[n - 1];
      list[--n] = nullptr;
    }
  }
}

// The same terminal may be seeded both with and without a constraint, so the id alone does not
// settle the index. With seeds {5, unconstrained} and {5, constrained}, start 5 gives 0 in the
// first pass and 1 in the second. Of equal seeds the first one wins.
static uint32_t seedIndexOf(const RouteCalculationSeedBase* seeds, uint32_t seedCount,
                            uint32_t startId, bool constrained) {
  for (uint32_t i = 0; i < seedCount; ++i) {
    if (seeds[i].terminalId == startId && (seeds[i].inversionConstraint != 0) == constrained)
      return i;
  }
  return kNoIndex;
}

// Searches once for the unconstrained and once for the constrained seeds, drops duplicates between
// the two lists, and stores the remaining routes in the database. On entry count is the room in
// possibilities, on return the number of records: with room for 4 and 3 routes from each pass the
// array grows to 6, and one duplicate leaves count at 5.
bool RoutingResources::calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds,
                                      uint32_t seedCount, const uint32_t* targetIds,
                                      uint32_t targetCount, uint32_t flags,
                                      RoutePossibilityBase*& possibilities, uint32_t& count,
                                      nVQKORAS100::tStatus& status) {
  if (initialized_ == 0) return false;
  tRecursiveMutexGuard guard(lock_);
  if (status.isFatal()) return false;
  for (uint32_t i = 0; i < seedCount; ++i) {
    if (!topography_.hasTerminal(seeds[i].terminalId)) {
      VQ_SET_CODE(status, kStatusInvalidArgument);
      return false;
    }
  }
  for (uint32_t i = 0; i < targetCount; ++i) {
    if (!topography_.hasTerminal(targetIds[i])) {
      VQ_SET_CODE(status, kStatusInvalidArgument);
      return false;
    }
  }
  ArenaScope arena(topography_, 2048);
  Route** first = nullptr;
  Route** second = nullptr;
  uint32_t firstCount = 0;
  uint32_t secondCount = 0;
  // The two filters are exact opposites, so a seed takes part in exactly one of the passes.
  const uint32_t firstNone = topography_.calculateRoute(
      owner, seeds, seedCount, seedHasNoInversionConstraint, targetIds, targetCount, flags, first,
      firstCount, status);
  const uint32_t secondNone = topography_.calculateRoute(
      owner, seeds, seedCount, seedHasInversionConstraint, targetIds, targetCount, flags, second,
      secondCount, status);
  // Has to happen before the matching below, which compares parities, and before the parity is
  // copied into the records.
  for (uint32_t i = 0; i < secondCount; ++i) second[i]->parity ^= 1;

  bool result = false;
  if (status.isNotFatal()) {
    const uint64_t needed = static_cast<uint64_t>(firstCount) + secondCount;
    bool room = true;
    if (needed > count) {
      RoutePossibilityBase* fresh = static_cast<RoutePossibilityBase*>(
          allocHelper_.replace(possibilities, needed * sizeof(RoutePossibilityBase)));
      if (fresh == nullptr) {
        VQ_SET_CODE(status, kStatusOutOfMemory);
        room = false;
      } else {
        possibilities = fresh;
        count = static_cast<uint32_t>(needed);
      }
    } else {
      count = static_cast<uint32_t>(needed);
    }
    if (room) {
      // One record per terminal and parity: the cheaper pass wins, pass 1 on
      // a tie. With one list empty nothing matches and no gap opens.
      if (firstCount != 0 && secondCount != 0) {
        // Two routes to the same end with equal parity and costs 5 and 4 lose the first one; with
        // costs 5 and 5 they lose the second. The break after a match is needed, because first[p]
        // may just have become null and the next q would read through it.
        for (uint32_t p = 0; p < firstCount; ++p) {
          for (uint32_t q = 0; q < secondCount; ++q) {
            if (second[q] == nullptr) continue;
            if (second[q]->parity != first[p]->parity || endOf(*second[q]) != endOf(*first[p]))
              continue;
            if (second[q]->cost < first[p]->cost) {
              first[p] = nullptr;
            } else {
              second[q] = nullptr;
            }
            break;
          }
        }
        closeGaps(first, firstCount);
        closeGaps(second, secondCount);
      }
      // New entries go to the end of the database, so after a failure removing entries down to
      // this size takes out the routes of this call and no older ones.
      const uint64_t before = database_.size();
      RoutePossibilityBase* out = possibilities;
      for (int pass = 0; pass < 2; ++pass) {
        Route* const* const list = pass == 0 ? first : second;
        const uint32_t n = pass == 0 ? firstCount : secondCount;
        // Routes of one seed come in runs: look its index up once per run.
        uint32_t lastStart = 0;
        uint32_t lastIndex = kNoIndex;
        for (uint32_t i = 0; i < n; ++i) {
          const Route& r = *list[i];
          // A failed addition leaves its error in the status.
          const uint32_t id = database_.add(r, status);
          if (id == 0) break;
          const uint32_t startId = r.start->terminal->id;
          // Both the terminal and the pass decide the index, which is why lastStart and lastIndex
          // start afresh for each list.
          if (startId != lastStart) {
            lastIndex = seedIndexOf(seeds, seedCount, startId, pass == 1);
            lastStart = startId;
          }
          out->routeId = id;
          out->endTerminalId = endOf(r)->terminal->id;
          out->cost = r.cost;
          out->seedIndex = lastIndex;
          out->inverted = r.parity;
          ++out;
        }
        if (status.isFatal()) break;
      }
      count = firstCount + secondCount;
      if (status.isFatal()) {
        while (database_.size() > before) database_.remove(&database_.at(database_.size() - 1));
      } else {
        // True means that the search itself went through without a fatal status, that no route was
        // found, and that at least one of the passes returned 1.
        result = count == 0 && (firstNone == 1 || secondNone == 1);
      }
    }
  }
  // The temporary routes live in the arena, which gives everything back at once.
  return result;
}

// --- Reservation --------------------------------------------------------------

namespace {

// A list of edges in the call's arena, grown one entry at a time.
struct EdgeList {
  EdgeState** edges = nullptr;
  uint32_t count = 0;

  // Each append takes a new array from the arena and leaves the old one there until the scope
  // ends, so four edges use up 1 + 2 + 3 + 4 = 10 pointers. If the allocation fails, the list
  // keeps the entries it had.
  void append(Topography& topography, EdgeState* e, nVQKORAS100::tStatus& status) {
    if (status.isFatal()) return;
    EdgeState** fresh =
        static_cast<EdgeState**>(topography.allocateTemporary(sizeof(EdgeState*) * (count + 1)));
    if (fresh == nullptr) {
      VQ_SET_CODE(status, kStatusOutOfMemory);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) fresh[i] = edges[i];
    fresh[count++] = e;
    edges = fresh;
  }
};

}  // namespace

// Looks at the whole group of t, or at t alone if members.indices is null. blocked is set before
// the append, so the reservation is still refused when the list cannot grow.
static void appendReservedInEdges(Topography& topography, const TerminalState* t, EdgeList& list,
                                  bool& blocked, nVQKORAS100::tStatus& status) {
  const MemberList members = topography.groupOrSelf(t);
  const TopInfo& top = *topography.topInfo();
  for (uint32_t m = 0; m < members.count; ++m) {
    const Terminal& member =
        top.terminals[members.indices != nullptr ? members.indices[m] : members.self];
    for (uint32_t p = 0; p < member.inEdgeCount; ++p) {
      EdgeState* e = &topography.edges()[top.inEdges[member.firstInEdge + p]];
      if (e->reservations != 0) {
        blocked = true;
        list.append(topography, e, status);
      }
    }
  }
}

// Accepts only a route in the calculated state. All checks run before the first count is raised,
// so a blocked route leaves the edges as they were. If no reserved edge was collected, conflicts
// and conflictCount keep the values the caller passed in.
void RoutingResources::reserveRoute(uint32_t routeId, RouteConflict*& conflicts,
                                    uint32_t& conflictCount, nVQKORAS100::tStatus& status) {
  if (initialized_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  RouteInDB* route = database_.find(routeId);
  if (route == nullptr || route->state != kRouteCalculated) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  ArenaScope arena(topography_, 512);
  if (status.isFatal()) return;
  EdgeList list;
  bool blocked = false;
  TerminalState* start = route->start;
  TerminalState* end = route->end();
  // This route holds no reservation yet, so any count found here belongs to another route. An
  // exclusive start is tested on its in-edges, an exclusive end on its out-edges.
  if ((start->terminal->flags & kTerminalExclusive) != 0) {
    appendReservedInEdges(topography_, start, list, blocked, status);
  }
  if ((end->terminal->flags & kTerminalExclusive) != 0) {
    for (uint32_t i = 0; i < end->terminal->outEdgeCount; ++i) {
      EdgeState* e = &topography_.edges()[end->terminal->firstOutEdge + i];
      if (e->reservations != 0) {
        blocked = true;
        list.append(topography_, e, status);
      }
    }
  }
  for (int part = 0; part < 2; ++part) {
    const SegmentArray& entries = part == 0 ? route->siblings : route->segments;
    for (uint64_t i = 0; i < entries.size; ++i) {
      const EdgeState* e = entries.data[i].edge;
      // Entries may carry no edge; they hold no counts and are passed over here and in the later
      // steps too. An unusable edge has lost its destination to another in-edge, so the reserved
      // in-edges of that destination are what gets reported.
      if (e == nullptr || e->usable != 0) continue;
      blocked = true;
      appendReservedInEdges(topography_, &topography_.terminals()[e->edge->destination], list,
                            blocked, status);
    }
  }
  if (!blocked) {
    for (int part = 0; part < 2; ++part) {
      const SegmentArray& entries = part == 0 ? route->siblings : route->segments;
      for (uint64_t i = 0; i < entries.size; ++i) {
        EdgeState* e = entries.data[i].edge;
        if (e == nullptr) continue;
        // The first reservation claims the terminal for this edge. With in-edges 7, 8 and 9,
        // reserving 8 makes 7 and 9 unusable, while a second route over 8 only raises the count to
        // 2.
        if (++e->reservations == 1) {
          const Terminal& t = *entries.data[i].terminal->terminal;
          for (uint32_t p = 0; p < t.inEdgeCount; ++p) {
            topography_.edges()[topography_.topInfo()->inEdges[t.firstInEdge + p]].usable = 0;
          }
          // The loop above has also switched off e, which is one of these in-edges, so it is made
          // usable again afterwards.
          e->usable = 1;
        }
      }
    }
    if (status.isNotFatal()) route->state = kRouteReserved;
  } else {
    VQ_SET_CODE(status, kStatusRouteBlocked);
  }
  if (list.count != 0) reportConflicts(list.edges, list.count, conflicts, conflictCount);
}

static bool routeUses(const RouteInDB& route, const EdgeState* e) {
  for (uint64_t i = 0; i < route.segments.size; ++i) {
    if (route.segments.data[i].edge == e) return true;
  }
  for (uint64_t i = 0; i < route.siblings.size; ++i) {
    if (route.siblings.data[i].edge == e) return true;
  }
  return false;
}

// Adds one record for each reserved or programmed route that uses at least one of the edges,
// however many it shares. An array passed in is handed back to the allocation helper at the first
// hit, so it must come from there. If memory runs out, the records gathered so far remain.
void RoutingResources::reportConflicts(EdgeState* const* edges, uint32_t edgeCount,
                                       RouteConflict*& conflicts, uint32_t& conflictCount) {
  conflictCount = 0;
  for (uint64_t r = 0; r < database_.size(); ++r) {
    const RouteInDB& other = database_.at(r);
    if (other.state != kRouteReserved && other.state != kRouteProgrammed) continue;
    bool hit = false;
    // Stopping at the first hit also means that an edge listed twice does no harm.
    for (uint32_t i = 0; i < edgeCount && !hit; ++i) hit = routeUses(other, edges[i]);
    if (!hit) continue;
    RouteConflict* fresh = static_cast<RouteConflict*>(
        allocHelper_.replace(nullptr, sizeof(RouteConflict) * (conflictCount + 1ull)));
    if (fresh == nullptr) return;
    for (uint32_t i = 0; i < conflictCount; ++i) fresh[i] = conflicts[i];
    fresh[conflictCount] = RouteConflict{other.owner, other.id, 0};
    allocHelper_.replace(conflicts, 0);
    conflicts = fresh;
    ++conflictCount;
  }
}

// --- Programming ----------------------------------------------------------------

// Lowers the programmed count of each entry; a non-sticky terminal whose
// count reaches 0 goes back to its first in-edge.
static void lowerProgrammed(Topography& topography, RouteProgrammer* programmer,
                            const SegmentArray& entries, uint64_t count, bool& begun) {
  // Runs backwards over the first count entries, the reverse of the order in which programRoute
  // raised them.
  for (uint64_t i = count; i-- > 0;) {
    EdgeState* e = entries.data[i].edge;
    if (e == nullptr) continue;
    // A count going from 2 to 1 means that another route still needs the edge, so nothing is
    // programmed. A sticky terminal keeps its current edge even at 0.
    if (--e->programmed != 0 || isSticky(entries.data[i].terminal)) continue;
    // A fresh status per entry keeps one failed reset from stopping the remaining ones; the error
    // does not reach the caller.
    nVQKORAS100::tStatus dropped;
    EdgeState* first = topography.firstInEdge(entries.data[i].terminal);
    if (first == nullptr) {
      VQ_SET_CODE(dropped, kStatusNoResetEdge);
    } else {
      topography.programEdgeCollecting(first, programmer, begun, dropped);
    }
  }
}

// Undoes a programRoute that stopped midway. The two numbers say how many leading entries of each
// list were counted; segments are lowered first because they were raised last.
void RoutingResources::rollBackProgramming(RouteInDB& route, uint64_t raisedSiblings,
                                           uint64_t raisedSegments) {
  bool begun = false;
  lowerProgrammed(topography_, programmer_, route.segments, raisedSegments, begun);
  lowerProgrammed(topography_, programmer_, route.siblings, raisedSiblings, begun);
  Topography::endBatch(programmer_, begun);
}

// Accepts only a reserved route. Siblings are programmed before segments, and a count is raised
// only after its edge has been programmed without a fatal error.
void RoutingResources::programRoute(uint32_t routeId, nVQKORAS100::tStatus& status) {
  if (initialized_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  RouteInDB* route = database_.find(routeId);
  if (route == nullptr || route->state != kRouteReserved) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  if (status.isFatal()) return;
  {
    // The outcome of resetting the start is dropped, so a failure there does not stop the route
    // from being programmed.
    nVQKORAS100::tStatus dropped;
    topography_.resetTerminal(route->start, 0, programmer_, dropped);
  }
  bool begun = false;
  uint64_t raised[2] = {0, 0};
  for (int part = 0; part < 2 && status.isNotFatal(); ++part) {
    const SegmentArray& entries = part == 0 ? route->siblings : route->segments;
    for (uint64_t i = 0; i < entries.size; ++i) {
      EdgeState* e = entries.data[i].edge;
      if (e == nullptr) {
        // An entry without an edge is counted as well, since the rollback uses this number as a
        // position in the list.
        ++raised[part];
        continue;
      }
      // An edge that another route has already programmed is only counted. If the second of three
      // segments fails after two siblings, raised is {2, 1}, and the rollback leaves the failed
      // edge alone.
      if (e->programmed == 0) topography_.programEdgeStrict(e, programmer_, begun, status);
      if (status.isFatal()) break;
      ++e->programmed;
      ++raised[part];
    }
  }
  // The batch is closed even after an error, before the rollback starts one of its own. An error
  // from closing it leads to the rollback as well.
  if (begun) programmer_->endProgramming(status);
  if (status.isNotFatal()) {
    route->state = kRouteProgrammed;
  } else {
    // The route stays reserved: nothing of this call stays counted.
    rollBackProgramming(*route, raised[0], raised[1]);
  }
}

// Does nothing unless the route is programmed, which lets unreserve call it without a check.
// Afterwards the reservation still stands, so the route can be programmed again.
void RoutingResources::unprogram(RouteInDB& route) {
  if (route.state != kRouteProgrammed) return;
  bool begun = false;
  lowerProgrammed(topography_, programmer_, route.segments, route.segments.size, begun);
  lowerProgrammed(topography_, programmer_, route.siblings, route.siblings.size, begun);
  Topography::endBatch(programmer_, begun);
  route.state = kRouteReserved;
}

// The counterpart of reserveRoute, and it expects the lock to be held or teardown to be running.
// Programmed uses go first, since a route must not give up an edge that it still has programmed.
void RoutingResources::unreserve(RouteInDB& route) {
  unprogram(route);
  if (route.state != kRouteReserved) return;
  for (int part = 0; part < 2; ++part) {
    const SegmentArray& entries = part == 0 ? route.segments : route.siblings;
    for (uint64_t i = 0; i < entries.size; ++i) {
      EdgeState* e = entries.data[i].edge;
      if (e == nullptr || --e->reservations != 0) continue;
      const Terminal& t = *entries.data[i].terminal->terminal;
      // The last reservation of the edge is gone, so all in-edges of the terminal open up again:
      // if 8 was held, 7 and 9 can be reserved once more.
      for (uint32_t p = 0; p < t.inEdgeCount; ++p) {
        topography_.edges()[topography_.topInfo()->inEdges[t.firstInEdge + p]].usable = 1;
      }
    }
  }
  route.state = kRouteCalculated;
}

void RoutingResources::unprogramRoute(uint32_t routeId) {
  if (initialized_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  RouteInDB* route = database_.find(routeId);
  if (route != nullptr) unprogram(*route);
}

void RoutingResources::unreserveRoute(uint32_t routeId) {
  if (initialized_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  RouteInDB* route = database_.find(routeId);
  if (route != nullptr) unreserve(*route);
}

// An unknown id is ignored. The pointer into the database must not be used after the removal.
void RoutingResources::destroyRoute(uint32_t routeId) {
  if (initialized_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  RouteInDB* route = database_.find(routeId);
  if (route == nullptr) return;
  unreserve(*route);
  database_.remove(route);
}

// --- Terminal reset -------------------------------------------------------------

void RoutingResources::resetTerminal(uint32_t terminalId, uint32_t mode,
                                     nVQKORAS100::tStatus& status) {
  // The id is checked ahead of initialized_, so a wrong id is reported even when the object never
  // came up.
  if (status.isFatal()) return;
  TerminalState* t = topography_.findTerminal(terminalId);
  if (t == nullptr) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return;
  }
  if (initialized_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  topography_.resetTerminal(t, mode, programmer_, status);
}

void RoutingResources::resetAllTerminalsToDefault(nVQKORAS100::tStatus& status) {
  if (initialized_ == 0) return;
  tRecursiveMutexGuard guard(lock_);
  for (uint64_t i = 0; i < topography_.terminalCount(); ++i) {
    TerminalState* t = topography_.stateOf(static_cast<uint32_t>(i));
    if (t->terminal->inEdgeCount == 0) continue;
    // Each terminal gets a status of its own, merged afterwards, so that a failure at one does not
    // keep the others from being reset.
    nVQKORAS100::tStatus local;
    topography_.resetTerminal(t, 0, programmer_, local);
    status.merge(local);
  }
}

// Expresses a reset as an ordinary route that can then be reserved and programmed by its id. It
// has one segment, whose terminal is also the start, and the other members of a group can come
// along as siblings. Returns 0 on failure.
uint32_t RoutingResources::calculateResetTerminal(uint64_t owner, uint32_t terminalId,
                                                  uint32_t mode, nVQKORAS100::tStatus& status) {
  if (initialized_ == 0) return 0;
  tRecursiveMutexGuard guard(lock_);
  ArenaScope arena(topography_, 512);
  if (status.isFatal()) return 0;
  TerminalState* t = topography_.findTerminal(terminalId);
  if (t == nullptr) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return 0;
  }
  Route* route = static_cast<Route*>(topography_.allocateTemporary(sizeof(Route)));
  PathSegment* segment =
      route == nullptr ? nullptr
                       : static_cast<PathSegment*>(topography_.allocateTemporary(sizeof(PathSegment)));
  if (segment == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return 0;
  }
  *route = Route{};
  route->state = kRouteCalculated;
  route->owner = owner;
  TerminalState* toReset = t;
  const TerminalGroup* group = topography_.groupOf(t);
  // In a group, the terminal to reset is chosen by its members' first in-edges and need not be the
  // one that was asked for. An empty group leaves toReset null and ends in kStatusNoResetEdge.
  if (group != nullptr) {
    toReset = nullptr;
    if (group->memberCount != 0) {
      route->siblings = static_cast<PathSegment*>(
          topography_.allocateTemporary(sizeof(PathSegment) * group->memberCount));
      if (route->siblings == nullptr) {
        VQ_SET_CODE(status, kStatusOutOfMemory);
        return 0;
      }
    }
    for (uint32_t m = 0; m < group->memberCount; ++m) {
      TerminalState* member = topography_.stateOf(group->members[m]);
      const EdgeState* first = topography_.firstInEdge(member);
      // A member whose first in-edge is not a default edge is preferred. If only member 1 of three
      // has one, members 0 and 2 become siblings on their default in-edges; if none has, members 0
      // and 1 become siblings and the last is reset.
      if (first != nullptr && first->edge->isDefault == 0) {
        toReset = member;
      } else if (toReset != nullptr || m + 1 != group->memberCount) {
        route->siblings[route->siblingCount++] = PathSegment{topography_.defaultInEdge(member), member};
      } else {
        toReset = member;
      }
    }
    if (toReset == nullptr) {
      VQ_SET_CODE(status, kStatusNoResetEdge);
      return 0;
    }
  }
  EdgeState* e = nullptr;
  // Mode 0 takes the first in-edge and mode 1 the default one; other values are refused.
  if (mode == 0) {
    e = topography_.firstInEdge(toReset);
  } else if (mode == 1) {
    e = topography_.defaultInEdge(toReset);
  } else {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return 0;
  }
  if (e == nullptr) {
    VQ_SET_CODE(status, kStatusNoResetEdge);
    return 0;
  }
  route->start = toReset;
  *segment = PathSegment{e, toReset};
  route->segments = segment;
  route->segmentCount = 1;
  route->cost = 1;
  // The database copies the segments and siblings, so the route may vanish with the arena when
  // this returns.
  return database_.add(*route, status);
}

}  // namespace vqbrig
