// The route search over a topography: seeds and targets flagged, the
// Dijkstra loop, one route per reached target, inversion alternatives,
// group de-duplication and siblings.
#include "vqbrig/routingCodes.h"
#include "vqbrig/topography/Topography.h"
#include "vqkora/status/statusCodes.h"

namespace vqbrig {

using vqdolm::PathSegment;
using vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;
using vqzorvikkbd::nVQKORA000::kStatusOutOfMemory;

static TerminalState* endOf(const Route& r) {
  return r.segmentCount == 0 ? r.start : r.segments[r.segmentCount - 1].terminal;
}

// A route's arrays; the route objects of a search are one block.
void Topography::releaseRoute(Route* route) {
  if (route == nullptr) return;
  releaseTemporary(route->siblings);
  if (route->segments != nullptr) solver_.pathResize(route->segments, 0, solver_.pathContext);
}

bool Topography::copyRoute(const Route& from, Route& to) {
  if (to.segments == nullptr || to.segmentCount < from.segmentCount) {
    PathSegment* fresh = nullptr;
    if (from.segmentCount != 0) {
      fresh = static_cast<PathSegment*>(
          routeAlloc_(to.segments, sizeof(PathSegment) * from.segmentCount, routeContext_));
      if (fresh == nullptr) return false;
    }
    to.segments = fresh;
  }
  for (uint32_t s = 0; s < from.segmentCount; ++s) to.segments[s] = from.segments[s];
  to.start = from.start;
  to.segmentCount = from.segmentCount;
  to.cost = from.cost;
  to.parity = from.parity;
  return true;
}

// Replaces the last replaceable segment of `a` by an edge of the opposite
// inversion between the same two terminals.
bool Topography::makeAlternative(Route& a) {
  if (!anyInvertingEdge_) return false;
  for (uint32_t s = a.segmentCount; s-- > 0;) {
    EdgeState* e = a.segments[s].edge;
    if (e->reservations != 0) continue;
    TerminalState* to = a.segments[s].terminal;
    TerminalState* from = sourceOf(a.start, a.segments, s);
    const uint32_t destination = static_cast<uint32_t>(to - terminals_);
    const bool inverting = e->edge->inverting != 0;
    for (uint32_t i = 0; i < from->terminal->outEdgeCount; ++i) {
      EdgeState* f = &edges_[from->terminal->firstOutEdge + i];
      if (f->edge->destination != destination || (f->edge->inverting != 0) == inverting) continue;
      if (!solver_.mayUse(from, f)) continue;
      const uint64_t cost = static_cast<uint64_t>(a.cost) - e->edge->cost + f->edge->cost;
      // An alternative whose cost does not fit in 32 bits would look cheap.
      if (cost > UINT32_MAX) continue;
      a.segments[s].edge = f;
      a.cost = static_cast<uint32_t>(cost);
      a.parity ^= 1;
      return true;
    }
  }
  return false;
}

// A route ending at X is compared with every later route of the same parity
// that ends at another terminal of X's group with in-edges, whether or not X
// itself can be driven; the costlier one goes (the earlier one on a tie) and
// a cheaper later route stands in for X's in the remaining comparisons.
uint32_t Topography::deduplicateGroups(Route** slots, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (slots[i] == nullptr) continue;
    const TerminalState* x = endOf(*slots[i]);
    const uint32_t group = x->terminal->group;
    if (group == 0 || !mayHaveDrivablePartner(x)) continue;
    uint32_t a = i;
    for (uint32_t j = i + 1; j < count; ++j) {
      if (slots[j] == nullptr) continue;
      const TerminalState* y = endOf(*slots[j]);
      if (y == x || y->terminal->inEdgeCount == 0 || y->terminal->group != group ||
          slots[j]->parity != slots[a]->parity)
        continue;
      if (slots[j]->cost < slots[a]->cost) {
        releaseRoute(slots[a]);
        slots[a] = nullptr;
        a = j;
      } else {
        releaseRoute(slots[j]);
        slots[j] = nullptr;
      }
    }
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (slots[i] != nullptr) slots[kept++] = slots[i];
  }
  return kept;
}

bool Topography::addSiblings(Route& route) {
  uint32_t entries = 0;
  for (uint32_t s = 0; s < route.segmentCount; ++s) {
    const TerminalGroup* g = groupOf(route.segments[s].terminal);
    if (g != nullptr && g->memberCount >= 2) entries += g->memberCount - 1;
  }
  if (entries == 0) return true;
  route.siblings = static_cast<PathSegment*>(allocateTemporary(sizeof(PathSegment) * entries));
  if (route.siblings == nullptr) return false;
  uint32_t n = 0;
  for (uint32_t s = 0; s < route.segmentCount; ++s) {
    TerminalState* t = route.segments[s].terminal;
    const TerminalGroup* g = groupOf(t);
    if (g == nullptr || g->memberCount < 2) continue;
    for (uint32_t m = 0; m < g->memberCount; ++m) {
      TerminalState* member = &terminals_[g->members[m]];
      if (member == t) continue;
      route.siblings[n++] = PathSegment{defaultInEdge(member), member};
    }
  }
  route.siblingCount = n;
  return true;
}

uint32_t Topography::calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds,
                                    uint32_t seedCount, SeedFilter filter,
                                    const uint32_t* targetIds, uint32_t targetCount,
                                    uint32_t flags, Route**& routes, uint32_t& routeCount,
                                    nVQKORAS100::tStatus& status) {
  routes = nullptr;
  routeCount = 0;
  if (status.isFatal()) return 0;
  if (seedCount == 0) {
    VQ_SET_CODE(status, kStatusInvalidArgument);
    return 0;
  }
  // A pass that takes none of the seeds leaves the states as they are: its
  // search would stop before looking at them.
  bool anyPassed = false;
  for (uint32_t i = 0; i < seedCount && !anyPassed; ++i) anyPassed = filter(seeds[i]);
  if (!anyPassed) return 0;
  solver_.reset((flags & 1) != 0);

  bool anySeed = false;
  for (uint32_t i = 0; i < seedCount; ++i) {
    if (!filter(seeds[i])) continue;
    TerminalState* t = findTerminal(seeds[i].terminalId);
    if (t == nullptr) {
      VQ_SET_CODE(status, kStatusInvalidArgument);
      return 0;
    }
    if ((t->terminal->flags & kTerminalExclusive) != 0 && groupOrSelfInEdgesReserved(t)) continue;
    t->cost = seeds[i].cost;
    solver_.requeue(t);
    t->seed = 1;
    anySeed = true;
  }
  if (status.isFatal() || !anySeed || targetCount == 0) return 0;

  // Targets and their group partners in one walk: partners flagged early
  // change nothing but the order in which the same terminals are counted,
  // and a search without an accepted target of its own stops before using
  // them.
  // Flag stores may touch anything as far as the compiler knows: the count
  // and the tables stay in locals.
  bool anyTarget = false;
  uint64_t extra = 0;
  uint64_t flagged = 0;
  TerminalState* const states = terminals_;
  const TerminalGroup* const groups = top_->groups;
  for (uint32_t i = 0; i < targetCount; ++i) {
    TerminalState* t = findTerminal(targetIds[i]);
    if (t == nullptr) {
      VQ_SET_CODE(status, kStatusInvalidArgument);
      solver_.countTargets(flagged);
      return 0;
    }
    const Terminal& record = *t->terminal;
    if ((record.flags & kTerminalExclusive) == 0 || !anyOutEdgeReserved(t)) {
      anyTarget = true;
      if (t->target == 0) {
        t->target = 1;
        ++flagged;
      }
    }
    if (record.group == 0) continue;
    const TerminalGroup& g = groups[record.group - 1];
    for (uint32_t m = 0; m < g.memberCount; ++m) {
      TerminalState* member = &states[g.members[m]];
      if (member == t) continue;
      if (member->target == 0) {
        member->target = 1;
        ++flagged;
      }
      ++extra;
    }
  }
  solver_.countTargets(flagged);
  if (!anyTarget) return 0;

  // Room for every route and one alternative of each: the slots and the
  // route objects behind them in one block, each route zeroed when its slot
  // is first used.
  const uint64_t slotCount = 2 * (static_cast<uint64_t>(targetCount) + extra);
  Route** slots = static_cast<Route**>(
      allocateTemporary((sizeof(Route*) + sizeof(Route)) * slotCount));
  if (slots == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return 0;
  }
  static_assert(alignof(Route) <= alignof(Route*), "route objects stay aligned behind the slots");
  Route* const objects = reinterpret_cast<Route*>(slots + slotCount);
  auto releaseAll = [&](uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) releaseRoute(slots[i]);
    releaseTemporary(slots);
  };
  uint32_t touched = 0;   // slots pointing at their route, zeroed
  // Every route of the search has the owner and is calculated: both set
  // when its slot is first used.
  const Route fresh{nullptr, nullptr, 0, 0, owner, kRouteCalculated, 0, 0, nullptr};
  auto touch = [&]() {
    slots[touched] = &objects[touched];
    *slots[touched] = fresh;
    ++touched;
  };

  solver_.run();

  // A slot is zeroed when first used; an unreached target leaves it for the
  // next one. The flagged states are all in the table, so counting them
  // ends the walk.
  uint32_t kept = 0;
  uint64_t unseen = solver_.targets();
  for (TerminalState* t = terminals_; unseen != 0; ++t) {
    if (t->target == 0) continue;
    --unseen;
    Route* const route = &objects[kept];
    if (kept == touched) {
      *route = fresh;
      slots[kept] = route;
      ++touched;
    }
    if (solver_.buildPath(t, *route, status)) ++kept;
  }
  if (status.isFatal() || kept == 0) {
    const bool failed = status.isFatal();
    releaseAll(touched);
    return failed ? 0 : 1;
  }

  uint32_t used = kept;
  // With no inverting edge every parity stays 0 and there is no alternative.
  if (anyInvertingEdge_) {
    for (uint32_t r = 0; r < kept; ++r) {
      Route& route = *slots[r];
      uint8_t parity = 0;
      for (uint32_t s = 0; s < route.segmentCount; ++s) {
        parity ^= route.segments[s].edge->edge->inverting != 0;
      }
      route.parity = parity;
      if (used == touched) touch();
      Route& alternative = *slots[used];
      if (!copyRoute(route, alternative)) {
        VQ_SET_CODE(status, kStatusOutOfMemory);
        releaseAll(touched);
        return 0;
      }
      if (makeAlternative(alternative)) ++used;
    }
    for (uint32_t i = used; i < touched; ++i) releaseRoute(slots[i]);
  }

  const uint32_t count = deduplicateGroups(slots, used);
  if (anyGroupOfSeveral_) {
    for (uint32_t r = 0; r < count; ++r) {
      if (!addSiblings(*slots[r])) {
        VQ_SET_CODE(status, kStatusOutOfMemory);
        releaseAll(count);
        return 0;
      }
    }
  }
  routes = slots;
  routeCount = count;
  return 0;
}

}  // namespace vqbrig
