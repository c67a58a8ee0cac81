#include "vqdolm/DijkstraSolver.h"

#include "vqbrig/routingCodes.h"
#include "vqkora/status/statusCodes.h"

namespace vqdolm {

using vqbrig::EdgeState;
using vqbrig::TerminalState;

DijkstraSolver::DijkstraSolver()
    : pathResize(nullptr), pathContext(nullptr), terminals_(nullptr), edges_(nullptr),
      terminalCount_(0), top_(nullptr), allowUnusable_(false), head_(nullptr), tail_(nullptr),
      current_(nullptr), targets_(0), reached_(0) {}

void DijkstraSolver::attach(TerminalState* terminals, EdgeState* edges, uint64_t terminalCount,
                            const vqbrig::TopInfo* top) {
  terminals_ = terminals;
  edges_ = edges;
  terminalCount_ = terminalCount;
  top_ = top;
  head_ = tail_ = nullptr;
}

void DijkstraSolver::reset(bool allowUnusable) {
  head_ = tail_ = nullptr;
  TerminalState* previous = nullptr;
  for (uint64_t i = 0; i < terminalCount_; ++i) {
    TerminalState& t = terminals_[i];
    t.predecessorTerminal = nullptr;
    t.predecessorEdge = nullptr;
    t.cost = UINT32_MAX;
    t.seed = 0;
    t.target = 0;
    t.prev = previous;
    t.next = nullptr;
    if (previous != nullptr) {
      previous->next = &t;
    } else {
      head_ = &t;
    }
    previous = &t;
  }
  tail_ = previous;
  allowUnusable_ = allowUnusable;
  targets_ = 0;
  reached_ = 0;
  current_ = nullptr;
}

void DijkstraSolver::unlink(TerminalState* s) {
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

void DijkstraSolver::requeue(TerminalState* s) {
  unlink(s);
  TerminalState* p = head_;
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

bool DijkstraSolver::mayLeave(const TerminalState* from) const {
  return (from->terminal->flags & vqbrig::kTerminalRestricted) == 0 || from->seed != 0;
}

bool DijkstraSolver::mayEnter(const EdgeState* e) const {
  if (e->usable == 0 && !allowUnusable_) return false;
  const TerminalState& to = terminals_[e->edge->destination];
  return (to.terminal->flags & vqbrig::kTerminalRestricted) == 0 || to.target != 0;
}

bool DijkstraSolver::mayUse(const TerminalState* from, const EdgeState* e) const {
  return mayEnter(e) && mayLeave(from);
}

void DijkstraSolver::run() {
  while (reached_ != targets_) {
    TerminalState* node = head_;
    if (node == nullptr || node->cost == UINT32_MAX) break;
    current_ = node;
    if (node->target != 0) ++reached_;
    unlink(node);
    if (reached_ == targets_) break;
    // A restricted terminal that is not a seed is an end only.
    if (!mayLeave(node)) continue;
    const vqbrig::Terminal& t = *node->terminal;
    for (uint32_t i = 0; i < t.outEdgeCount; ++i) {
      EdgeState* e = &edges_[t.firstOutEdge + i];
      if (!mayEnter(e)) continue;
      TerminalState* d = &terminals_[e->edge->destination];
      const uint32_t c = node->cost + e->edge->cost;
      // Costs start as user values: a sum that wraps is no improvement.
      if (c < node->cost || !(c < d->cost)) continue;
      d->cost = c;
      requeue(d);
      d->predecessorTerminal = node;
      d->predecessorEdge = e;
    }
  }
}

void DijkstraSolver::buildPath(TerminalState* target, vqbrig::Route& route,
                               nVQKORAS100::tStatus& status) {
  route.start = nullptr;
  if (target->seed != 0) {
    route.start = target;
    route.segmentCount = 0;
    route.cost = target->cost;
    return;
  }
  uint64_t hops = 0;
  for (TerminalState* p = target; p->predecessorTerminal != nullptr; p = p->predecessorTerminal) {
    // A chain longer than the terminal count is a cycle: never walk it for ever.
    if (++hops > terminalCount_) {
      VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
      return;
    }
  }
  if (hops == 0) {
    VQ_SET_CODE(status, vqbrig::kStatusTargetNotReached);
    return;
  }
  const uint32_t h = static_cast<uint32_t>(hops);
  PathSegment* segments = static_cast<PathSegment*>(
      pathResize(route.segments, sizeof(PathSegment) * hops, pathContext));
  if (segments == nullptr) {
    route.segmentCount = h;
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusBufferTooSmall);
    return;
  }
  route.segments = segments;
  TerminalState* p = target;
  for (uint32_t i = h; i-- > 0;) {
    segments[i].edge = p->predecessorEdge;
    segments[i].terminal = p;
    p = p->predecessorTerminal;
  }
  route.start = p;
  route.segmentCount = h;
  route.cost = target->cost;
}

}  // namespace vqdolm
