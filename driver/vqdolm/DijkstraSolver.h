// Cheapest paths from the seeds to the targets over terminal and edge
// states, with a cost-sorted doubly linked list as the queue: with a few
// hundred terminals that beats a heap. Only states with a finite cost are
// queued; every other one counts as queued behind them, in table order.
#pragma once
#include <stdint.h>

#include "vqbrig/GrowOnlyHeap.h"
#include "vqbrig/ResizeFn.h"
#include "vqkora/status/statusCodes.h"
#include "vqbrig/topography/RoutingState.h"
#include "vqkora/status/tStatus.h"

namespace vqdolm {

class DijkstraSolver {
 public:
  DijkstraSolver();

  void attach(vqbrig::TerminalState* terminals, vqbrig::EdgeState* edges, uint64_t terminalCount,
              const vqbrig::TopInfo* top);

  // Every terminal unflagged at cost 0xFFFFFFFF, the queue empty.
  void reset(bool allowUnusable);
  // Unlinks the state and inserts it before the first queued state costing
  // at least as much: among equal costs the one moved last comes first.
  void requeue(vqbrig::TerminalState* state);
  void unlink(vqbrig::TerminalState* state);
  // After every state was unlinked from outside: the queue is empty.
  void forgetQueue() { head_ = tail_ = nullptr; }
  // The usability and restriction tests an edge from `from` must pass: the
  // edge usable (or unusable ones allowed), its destination not restricted
  // unless a target, and `from` not restricted unless a seed.
  bool mayUse(const vqbrig::TerminalState* from, const vqbrig::EdgeState* edge) const;
  bool mayEnter(const vqbrig::EdgeState* edge) const;
  bool mayLeave(const vqbrig::TerminalState* from) const;

  void countTargets(uint64_t n) { targets_ += n; }
  uint64_t targets() const { return targets_; }
  // Expands the cheapest states until every target is reached or nothing
  // reachable is left.
  void run();
  // Builds the route ending at `target` into `route` (segment array grown
  // through the path-resize function); false, and nothing reported, for a
  // target no seed reaches.
  bool buildPath(vqbrig::TerminalState* target, vqbrig::Route& route,
                 nVQKORAS100::tStatus& status);

  vqbrig::ResizeFn pathResize;
  void* pathContext;

 private:
  vqbrig::TerminalState* terminals_;
  vqbrig::EdgeState* edges_;
  uint64_t terminalCount_;
  const vqbrig::TopInfo* top_;
  bool allowUnusable_;
  vqbrig::TerminalState* head_;
  vqbrig::TerminalState* tail_;
  vqbrig::TerminalState* current_;
  uint64_t targets_;
  uint64_t reached_;
};

// Inline, as the search moves a state once per improvement.
inline void DijkstraSolver::unlink(vqbrig::TerminalState* s) {
  if (s->next == s) return;
  if (s->prev != nullptr) {
    s->prev->next = s->next;
  } else {
    head_ = s->next;
  }
  if (s->next != nullptr) {
    s->next->prev = s->prev;
  } else {
    tail_ = s->prev;
  }
  s->next = s;
  s->prev = s;
}

inline void DijkstraSolver::requeue(vqbrig::TerminalState* s) {
  unlink(s);
  vqbrig::TerminalState* p = head_;
  while (p != nullptr && p->cost < s->cost) p = p->next;
  if (p == nullptr) {
    s->prev = tail_;
    s->next = nullptr;
    if (tail_ != nullptr) {
      tail_->next = s;
    } else {
      head_ = s;
    }
    tail_ = s;
    return;
  }
  s->next = p;
  s->prev = p->prev;
  if (p->prev != nullptr) {
    p->prev->next = s;
  } else {
    head_ = s;
  }
  p->prev = s;
}

// Inline: path building runs once per target.
inline bool DijkstraSolver::buildPath(vqbrig::TerminalState* target, vqbrig::Route& route,
                                      nVQKORAS100::tStatus& status) {
  route.start = nullptr;
  if (target->seed != 0) {
    route.start = target;
    route.segmentCount = 0;
    route.cost = target->cost;
    return true;
  }
  uint64_t hops = 0;
  for (vqbrig::TerminalState* p = target; p->predecessorTerminal != nullptr;
       p = p->predecessorTerminal) {
    // A chain longer than the terminal count is a cycle: never walk it for ever.
    if (++hops > terminalCount_) {
      VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
      return true;
    }
  }
  // Not reached: no route, and nothing the caller sees.
  if (hops == 0) return false;
  const uint32_t h = static_cast<uint32_t>(hops);
  PathSegment* segments = static_cast<PathSegment*>(
      vqbrig::resizeIn(pathResize, route.segments, sizeof(PathSegment) * hops, pathContext));
  if (segments == nullptr) {
    route.segmentCount = h;
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusBufferTooSmall);
    return true;
  }
  route.segments = segments;
  // The last segment first: most routes have no other.
  segments[h - 1] = PathSegment{target->predecessorEdge, target};
  vqbrig::TerminalState* p = target->predecessorTerminal;
  for (uint32_t i = h - 1; i-- > 0;) {
    segments[i] = PathSegment{p->predecessorEdge, p};
    p = p->predecessorTerminal;
  }
  route.start = p;
  route.segmentCount = h;
  route.cost = target->cost;
  return true;
}

}  // namespace vqdolm
