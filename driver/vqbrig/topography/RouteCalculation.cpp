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

void Topography::releaseRoute(Route* route) {
  if (route == nullptr) return;
  releaseTemporary(route->siblings);
  solver_.pathResize(route->segments, 0, solver_.pathContext);
  releaseTemporary(route);
}

void Topography::releaseRoutes(Route** routes, uint32_t count) {
  if (routes == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) releaseRoute(routes[i]);
  releaseTemporary(routes);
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

uint32_t Topography::deduplicateGroups(Route** slots, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (slots[i] == nullptr) continue;
    const TerminalState* x = endOf(*slots[i]);
    const TerminalGroup* g = groupOf(x);
    // Another drivable terminal of the group is one of its members: with
    // fewer than two members there is none.
    if (g == nullptr || g->memberCount < 2) continue;
    uint32_t a = i;
    for (uint32_t j = i + 1; j < count; ++j) {
      if (slots[j] == nullptr) continue;
      const TerminalState* y = endOf(*slots[j]);
      if (y == x || y->terminal->inEdgeCount == 0 || y->terminal->group != x->terminal->group ||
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

  for (uint32_t i = 0; i < targetCount; ++i) {
    TerminalState* t = findTerminal(targetIds[i]);
    if (t == nullptr) {
      VQ_SET_CODE(status, kStatusInvalidArgument);
      return 0;
    }
    if ((t->terminal->flags & kTerminalExclusive) != 0 && anyOutEdgeReserved(t)) continue;
    if (t->target == 0) {
      t->target = 1;
      solver_.countTarget();
    }
  }
  if (solver_.targets() == 0) return 0;

  uint64_t extra = 0;
  for (uint32_t i = 0; i < targetCount; ++i) {
    TerminalState* t = findTerminal(targetIds[i]);
    const TerminalGroup* g = groupOf(t);
    if (g == nullptr) continue;
    for (uint32_t m = 0; m < g->memberCount; ++m) {
      TerminalState* member = &terminals_[g->members[m]];
      if (member == t) continue;
      if (member->target == 0) {
        member->target = 1;
        solver_.countTarget();
      }
      ++extra;
    }
  }

  // Room for every route and one alternative of each.
  const uint64_t slotCount = 2 * (static_cast<uint64_t>(targetCount) + extra);
  Route** slots = static_cast<Route**>(allocateTemporary(sizeof(Route*) * slotCount));
  if (slots == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return 0;
  }
  for (uint64_t i = 0; i < slotCount; ++i) {
    slots[i] = static_cast<Route*>(allocateTemporary(sizeof(Route)));
    if (slots[i] == nullptr) {
      VQ_SET_CODE(status, kStatusOutOfMemory);
      releaseRoutes(slots, static_cast<uint32_t>(i));
      return 0;
    }
    *slots[i] = Route{};
  }
  const uint32_t total = static_cast<uint32_t>(slotCount);

  solver_.run();

  uint32_t kept = 0;
  uint64_t seen = 0;
  for (uint64_t i = 0; i < terminalCount_ && seen < solver_.targets(); ++i) {
    TerminalState* t = &terminals_[i];
    if (t->target == 0) continue;
    ++seen;
    nVQKORAS100::tStatus local;
    solver_.buildPath(t, *slots[kept], local);
    if (local.getCode() == kStatusTargetNotReached) continue;
    status.merge(local);
    ++kept;
  }
  if (status.isFatal() || kept == 0) {
    const bool failed = status.isFatal();
    releaseRoutes(slots, total);
    return failed ? 0 : 1;
  }

  uint32_t used = kept;
  for (uint32_t r = 0; r < kept; ++r) {
    Route& route = *slots[r];
    uint8_t parity = 0;
    for (uint32_t s = 0; s < route.segmentCount; ++s) parity ^= route.segments[s].edge->edge->inverting != 0;
    route.parity = parity;
    Route& alternative = *slots[used];
    if (!copyRoute(route, alternative)) {
      VQ_SET_CODE(status, kStatusOutOfMemory);
      releaseRoutes(slots, total);
      return 0;
    }
    if (makeAlternative(alternative)) ++used;
  }
  for (uint32_t i = used; i < total; ++i) {
    releaseRoute(slots[i]);
    slots[i] = nullptr;
  }

  const uint32_t count = deduplicateGroups(slots, used);
  for (uint32_t r = 0; r < count; ++r) {
    if (!addSiblings(*slots[r])) {
      VQ_SET_CODE(status, kStatusOutOfMemory);
      releaseRoutes(slots, count);
      return 0;
    }
    slots[r]->owner = owner;
    slots[r]->state = kRouteCalculated;
  }
  routes = slots;
  routeCount = count;
  return 0;
}

}  // namespace vqbrig
