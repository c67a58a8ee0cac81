/*
 * Binds the constant routing tables to one run-time record per terminal and per edge, answers
 * reservation questions over them, and writes the registers of edges through a RouteProgrammer.
 * The table pointer has to be set before attach(), which passes it on to the solver, and
 * initializeStates() has to follow before a state is used for a lookup. resetTerminal() joins the
 * parts: it checks reservations across a group first, then programs edges in one batch that is
 * opened by the first write and closed on the way out.
 */
#include "vqbrig/topography/Topography.h"

#include "vqbrig/GrowOnlyHeap.h"
#include "vqbrig/routingCodes.h"
#include "vqkora/status/statusCodes.h"

namespace vqbrig {

using vqzorvikkbd::nVQKORA000::kStatusInvalidArgument;

Topography::Topography()
    : terminals_(nullptr), edges_(nullptr), terminalCount_(0), edgeCount_(0),
      routeAlloc_(growOnlyHeapResizeFn), routeContext_(nullptr), top_(nullptr),
      anyInvertingEdge_(false), anyGroupOfSeveral_(false), drivableAreMembers_(false),
      denseIds_(false) {
  solver_.pathResize = growOnlyHeapResizeFn;
}

void Topography::attach(TerminalState* terminals, EdgeState* edges, uint64_t terminalCount,
                        uint64_t edgeCount) {
  terminals_ = terminals;
  edges_ = edges;
  terminalCount_ = terminalCount;
  edgeCount_ = edgeCount;
  denseIds_ = false;   // until the states are set up over the tables
  solver_.attach(terminals, edges, terminalCount, top_);
}

void Topography::initializeStates() {
  // Must come first: groupOf() in the later loop reads the group number through this pointer.
  for (uint64_t i = 0; i < terminalCount_; ++i) terminals_[i].terminal = &top_->terminals[i];
  resetTerminalStates();
  anyInvertingEdge_ = false;
  for (uint64_t i = 0; i < edgeCount_; ++i) {
    edges_[i] = EdgeState{&top_->edges[i], 0, 0, 1};
    anyInvertingEdge_ = anyInvertingEdge_ || top_->edges[i].inverting != 0;
  }
  anyGroupOfSeveral_ = false;
  bool dense = true;
  bool drivableAreMembers = true;
  for (uint64_t i = 0; i < terminalCount_; ++i) {
    const TerminalGroup* g = groupOf(&terminals_[i]);
    anyGroupOfSeveral_ = anyGroupOfSeveral_ || (g != nullptr && g->memberCount >= 2);
    // With dense ids findTerminal() turns id 5 straight into index 4. One id out of place clears
    // the flag for the whole table, and lookups compare ids again.
    dense = dense && top_->terminals[i].id == i + 1;
    if (g != nullptr && top_->terminals[i].inEdgeCount != 0) {
      bool listed = false;
      // A driven terminal absent from its own group's list clears the flag, and
      // mayHaveDrivablePartner() then stops relying on memberCount.
      for (uint32_t m = 0; m < g->memberCount && !listed; ++m) listed = g->members[m] == i;
      drivableAreMembers = drivableAreMembers && listed;
    }
  }
  denseIds_ = dense;
  drivableAreMembers_ = drivableAreMembers;
}

void Topography::resetTerminalStates() {
  for (uint64_t i = 0; i < terminalCount_; ++i) {
    TerminalState& t = terminals_[i];
    t.next = &t;
    t.prev = &t;
    t.predecessorTerminal = nullptr;
    t.predecessorEdge = nullptr;
    t.cost = UINT32_MAX;
    t.seed = 0;
    t.target = 0;
  }
  // The loop overwrote the list links without unlinking anything, so a queue kept from before
  // would lead into states that are no longer chained.
  solver_.forgetQueue();
}

TerminalState* Topography::searchTerminal(uint32_t id) {
  for (uint64_t i = 0; i < terminalCount_; ++i) {
    if (top_->terminals[i].id == id) return &terminals_[i];
  }
  return nullptr;
}

// `t` must be an element of the attached array, since its index is a pointer difference. A group
// without members yields count 0, not the terminal itself, so loops over the result do nothing.
MemberList Topography::groupOrSelf(const TerminalState* t) const {
  MemberList list{nullptr, 0, static_cast<uint32_t>(t - terminals_)};
  const TerminalGroup* g = groupOf(t);
  if (g != nullptr) {
    list.indices = g->members;
    list.count = g->memberCount;
  } else {
    list.indices = nullptr;
    list.count = 1;
  }
  return list;
}

// Null `indices` means the terminal alone. An empty group may have null there too, so callers must
// stay below `count`.
static uint32_t memberAt(const MemberList& list, uint32_t i) {
  return list.indices != nullptr ? list.indices[i] : list.self;
}

// In-edges take two steps: the terminal gives a position in `inEdges`, and the entry there is the
// edge index. The count is tested first because an undriven terminal's position can lie one past
// the last entry.
EdgeState* Topography::firstInEdge(const TerminalState* t) {
  if (t->terminal->inEdgeCount == 0) return nullptr;
  return &edges_[top_->inEdges[t->terminal->firstInEdge]];
}

EdgeState* Topography::defaultInEdge(const TerminalState* t) {
  for (uint32_t p = 0; p < t->terminal->inEdgeCount; ++p) {
    EdgeState* e = &edges_[top_->inEdges[t->terminal->firstInEdge + p]];
    if (e->edge->isDefault != 0) return e;
  }
  return nullptr;
}

bool Topography::anyInEdgeReserved(const TerminalState* t) const {
  for (uint32_t p = 0; p < t->terminal->inEdgeCount; ++p) {
    if (edges_[top_->inEdges[t->terminal->firstInEdge + p]].reservations != 0) return true;
  }
  return false;
}

bool Topography::groupOrSelfInEdgesReserved(const TerminalState* t) const {
  const MemberList members = groupOrSelf(t);
  for (uint32_t m = 0; m < members.count; ++m) {
    if (anyInEdgeReserved(&terminals_[memberAt(members, m)])) return true;
  }
  return false;
}

// Out-edges need no index table: a terminal's out-edges lie side by side in the edge array.
bool Topography::anyOutEdgeReserved(const TerminalState* t) const {
  for (uint32_t i = 0; i < t->terminal->outEdgeCount; ++i) {
    if (edges_[t->terminal->firstOutEdge + i].reservations != 0) return true;
  }
  return false;
}

// The batch opens at the first write, so an edge without writes opens none. `begun` stays set
// after a failure, and the caller still has to call endBatch().
void Topography::programEdgeStrict(const EdgeState* e, RouteProgrammer* programmer, bool& begun,
                                   nVQKORAS100::tStatus& status) {
  const Edge& edge = *e->edge;
  const uint64_t target = top_->terminals[edge.destination].programmingTarget;
  for (uint32_t w = 0; w < edge.writeCount; ++w) {
    const RegisterWrite& write = top_->writes[edge.firstWrite + w];
    if (!begun) {
      programmer->beginProgramming(status);
      begun = true;
    }
    programmer->programRoute(target, write.address, write.value, status);
    if (status.isFatal()) return;
  }
}

void Topography::programEdgeCollecting(const EdgeState* e, RouteProgrammer* programmer,
                                       bool& begun, nVQKORAS100::tStatus& collected) {
  const Edge& edge = *e->edge;
  const uint64_t target = top_->terminals[edge.destination].programmingTarget;
  for (uint32_t w = 0; w < edge.writeCount; ++w) {
    const RegisterWrite& write = top_->writes[edge.firstWrite + w];
    // A fresh status per write keeps one failure from affecting the next write. A failure to begin
    // lands in the first write's status and is merged with it.
    nVQKORAS100::tStatus local;
    if (!begun) {
      programmer->beginProgramming(local);
      begun = true;
    }
    programmer->programRoute(target, write.address, write.value, local);
    collected.merge(local);
  }
}

// The status of closing is dropped, so the caller's status keeps the outcome of the writes.
void Topography::endBatch(RouteProgrammer* programmer, bool begun) {
  if (!begun) return;
  nVQKORAS100::tStatus dropped;
  programmer->endProgramming(dropped);
}

void Topography::resetTerminal(TerminalState* t, uint32_t mode, RouteProgrammer* programmer,
                               nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const MemberList members = groupOrSelf(t);
  const TerminalGroup* group = groupOf(t);
  // An empty group has nothing to reset, and the status stays as it was.
  if (group != nullptr && members.count == 0) return;
  for (uint32_t m = 0; m < members.count; ++m) {
    // All members are checked before the first write, so a refusal leaves the registers untouched.
    if (anyInEdgeReserved(&terminals_[memberAt(members, m)])) {
      VQ_SET_CODE(status, kStatusTerminalReserved);
      return;
    }
  }
  bool begun = false;
  TerminalState* toReset = t;
  if (group != nullptr) {
    TerminalState* primary = nullptr;
    for (uint32_t m = 0; m < members.count; ++m) {
      TerminalState* member = &terminals_[members.indices[m]];
      EdgeState* first = firstInEdge(member);
      // A member whose first in-edge is not its default one is held back as the primary, to be
      // reset by `mode` below. Other members go to their default in-edge here, and one without
      // such an edge does not stop the loop.
      if (first != nullptr && first->edge->isDefault == 0) {
        primary = member;
        continue;
      }
      nVQKORAS100::tStatus collected;
      EdgeState* partnerEdge = defaultInEdge(member);
      if (partnerEdge == nullptr) {
        VQ_SET_CODE(collected, kStatusNoResetEdge);
      } else {
        programEdgeCollecting(partnerEdge, programmer, begun, collected);
      }
      status.merge(collected);
    }
    // Without a primary the members have all been handled above, and `mode` plays no part.
    if (primary == nullptr || status.isFatal()) {
      endBatch(programmer, begun);
      return;
    }
    toReset = primary;
  }
  if (mode == 0 || mode == 1) {
    EdgeState* e = mode == 0 ? firstInEdge(toReset) : defaultInEdge(toReset);
    if (e == nullptr) {
      VQ_SET_CODE(status, kStatusNoResetEdge);
    } else {
      programEdgeCollecting(e, programmer, begun, status);
    }
  } else {
    VQ_SET_CODE(status, kStatusInvalidArgument);
  }
  endBatch(programmer, begun);
}

}  // namespace vqbrig
