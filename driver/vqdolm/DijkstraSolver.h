// Cheapest paths from the seeds to the targets over terminal and edge
// states, with a cost-sorted doubly linked list as the queue: with a few
// hundred terminals, queued all at once on every search, that beats a heap.
#pragma once
#include <stdint.h>

#include "vqbrig/ResizeFn.h"
#include "vqbrig/topography/RoutingState.h"
#include "vqkora/status/tStatus.h"

namespace vqdolm {

class DijkstraSolver {
 public:
  DijkstraSolver();

  void attach(vqbrig::TerminalState* terminals, vqbrig::EdgeState* edges, uint64_t terminalCount,
              const vqbrig::TopInfo* top);

  // Every terminal unflagged at cost 0xFFFFFFFF in the queue, in table order.
  void reset(bool allowUnusable);
  // Unlinks the state and inserts it before the first queued state costing
  // at least as much: among equal costs the one moved last comes first.
  void requeue(vqbrig::TerminalState* state);
  void unlink(vqbrig::TerminalState* state);
  // The usability and restriction tests an edge from `from` must pass: the
  // edge usable (or unusable ones allowed), its destination not restricted
  // unless a target, and `from` not restricted unless a seed.
  bool mayUse(const vqbrig::TerminalState* from, const vqbrig::EdgeState* edge) const;
  bool mayEnter(const vqbrig::EdgeState* edge) const;
  bool mayLeave(const vqbrig::TerminalState* from) const;

  void countTarget() { ++targets_; }
  uint64_t targets() const { return targets_; }
  // Expands the cheapest states until every target is reached or nothing
  // reachable is left.
  void run();
  // Builds the route ending at `target` into `route` (segment array grown
  // through the path-resize function). An unreached target: -89124.
  void buildPath(vqbrig::TerminalState* target, vqbrig::Route& route,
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

}  // namespace vqdolm
