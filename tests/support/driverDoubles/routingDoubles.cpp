/*
 * Records route programming and keeps the register values it leaves, and builds routing resources
 * whose state arrays belong to the test object. The call log and the matrix are separate: a failed
 * write appears in the first only.
 */
#include "routingDoubles.h"

namespace routingtest {

void RecordingRouteProgrammer::beginProgramming(nVQKORAS100::tStatus&) {
  calls.push_back({ProgrammerCall::kBegin, 0, 0, 0});
}

// The matrix holds one entry per address, whatever the target; a later write to that address
// replaces its value.
void RecordingRouteProgrammer::programRoute(uint64_t target, uint32_t address, uint32_t value,
                                            nVQKORAS100::tStatus& status) {
  calls.push_back({ProgrammerCall::kWrite, target, address, value});
  // Equality makes just one write fail. The counter is raised first, so the initial failAt_ of 0
  // matches no write.
  if (++writesSeen_ == failAt_) {
    VQ_SET_CODE(status, failCode_);
    return;
  }
  for (auto& entry : matrix) {
    if (entry.first == address) {
      entry.second = value;
      return;
    }
  }
  matrix.push_back({address, value});
}

void RecordingRouteProgrammer::endProgramming(nVQKORAS100::tStatus&) {
  calls.push_back({ProgrammerCall::kEnd, 0, 0, 0});
}

std::vector<std::pair<uint32_t, uint32_t>> RecordingRouteProgrammer::writes() const {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const ProgrammerCall& c : calls) {
    if (c.kind == ProgrammerCall::kWrite) out.push_back({c.address, c.value});
  }
  return out;
}

uint32_t RecordingRouteProgrammer::batches() const {
  uint32_t n = 0;
  for (const ProgrammerCall& c : calls) n += c.kind == ProgrammerCall::kBegin;
  return n;
}

// After 3 writes, failWrite(2, code) sets failAt_ to 5: the next write works and the one after
// fails. Clearing the log does not reset the counter.
void RecordingRouteProgrammer::failWrite(uint64_t k, int64_t code) {
  failAt_ = writesSeen_ + k;
  failCode_ = code;
}

// Returns 0 both for an address never written and for one written with 0.
uint32_t RecordingRouteProgrammer::valueAt(uint32_t address) const {
  for (const auto& entry : matrix) {
    if (entry.first == address) return entry.second;
  }
  return 0;
}

std::unique_ptr<TestRoutingResources> TestRoutingResources::make(
    vqbrig::RouteProgrammer* programmer, const vqbrig::TopInfo* top,
    nVQKORAS100::tStatus& status) {
  return std::unique_ptr<TestRoutingResources>(new TestRoutingResources(programmer, top, status));
}

TestRoutingResources::TestRoutingResources(vqbrig::RouteProgrammer* programmer,
                                           const vqbrig::TopInfo* top,
                                           nVQKORAS100::tStatus& status)
    : vqbrig::RoutingResources(programmer, top, status),
      terminals_(top->terminalCount),
      edges_(top->edgeCount) {
  // The base is constructed before the vectors exist, so their storage can be attached only here.
  // They must not be resized afterwards.
  attachStates(terminals_.data(), edges_.data(), top->terminalCount, top->edgeCount);
}

// Must run here, since the state vectors are destroyed before the base destructor starts.
TestRoutingResources::~TestRoutingResources() { teardown(); }

void destroyResources(vqbrig::RoutingResourcesInterface* resources) { delete resources; }

}  // namespace routingtest
