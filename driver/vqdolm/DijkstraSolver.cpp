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
  // Only states with a finite cost are linked: the rest would all queue
  // behind them at 0xFFFFFFFF, where the search stops anyway. Every state
  // outside the list is already unlinked.
  for (TerminalState* p = head_; p != nullptr;) {
    TerminalState* next = p->next;
    p->next = p;
    p->prev = p;
    p = next;
  }
  head_ = tail_ = nullptr;
  TerminalState* const end = terminals_ + terminalCount_;
  for (TerminalState* t = terminals_; t != end; ++t) {
    t->predecessorTerminal = nullptr;
    t->predecessorEdge = nullptr;
    t->cost = UINT32_MAX;
    t->seed = 0;
    t->target = 0;
  }
  allowUnusable_ = allowUnusable;
  targets_ = 0;
  reached_ = 0;
  current_ = nullptr;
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
  // The records straight from the tables: a state's record is the one at
  // its own index. The arrays in locals: every predecessor store could
  // otherwise change them for the compiler.
  const vqbrig::Edge* const edgeRecords = top_->edges;
  const vqbrig::Terminal* const terminalRecords = top_->terminals;
  TerminalState* const terminals = terminals_;
  EdgeState* const edges = edges_;
  const bool allowUnusable = allowUnusable_;
  const uint64_t targets = targets_;
  uint64_t reached = reached_;
  while (reached != targets) {
    TerminalState* node = head_;
    if (node == nullptr || node->cost == UINT32_MAX) break;
    current_ = node;
    if (node->target != 0) ++reached;
    unlink(node);
    if (reached == targets) break;
    // A restricted terminal that is not a seed is an end only.
    if (!mayLeave(node)) continue;
    const uint32_t cost = node->cost;
    const uint32_t first = node->terminal->firstOutEdge;
    const uint32_t last = first + node->terminal->outEdgeCount;
    for (uint32_t i = first; i != last; ++i) {
      EdgeState* e = &edges[i];
      if (e->usable == 0 && !allowUnusable) continue;
      const vqbrig::Edge& edge = edgeRecords[i];
      TerminalState* d = &terminals[edge.destination];
      const uint32_t c = cost + edge.cost;
      // Costs start as user values: a sum that wraps is no improvement.
      if (c < cost || !(c < d->cost)) continue;
      if ((terminalRecords[edge.destination].flags & vqbrig::kTerminalRestricted) != 0 &&
          d->target == 0)
        continue;
      d->cost = c;
      requeue(d);
      d->predecessorTerminal = node;
      d->predecessorEdge = e;
    }
  }
  reached_ = reached;
}

}  // namespace vqdolm
