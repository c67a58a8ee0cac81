// Routing doubles: a route programmer that records every call (and fails
// write k on request), and routing resources over a test's own topography.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "vqbrig/RouteProgrammer.h"
#include "vqbrig/routing-resources/RoutingResources.h"

namespace routingtest {

struct ProgrammerCall {
  enum Kind { kBegin, kWrite, kEnd } kind;
  uint64_t target;
  uint32_t address;
  uint32_t value;
  bool operator==(const ProgrammerCall&) const = default;
};

class RecordingRouteProgrammer : public vqbrig::RouteProgrammer {
 public:
  void beginProgramming(nVQKORAS100::tStatus& status) override;
  void programRoute(uint64_t target, uint32_t address, uint32_t value,
                    nVQKORAS100::tStatus& status) override;
  void endProgramming(nVQKORAS100::tStatus& status) override;

  // Writes only, as {address, value}.
  std::vector<std::pair<uint32_t, uint32_t>> writes() const;
  uint32_t batches() const;
  void clear() { calls.clear(); }
  // Write number k (1-based, counted from now) fails with `code`.
  void failWrite(uint64_t k, int64_t code);

  std::vector<ProgrammerCall> calls;
  // The matrix as the writes left it: register -> value.
  std::vector<std::pair<uint32_t, uint32_t>> matrix;
  uint32_t valueAt(uint32_t address) const;

 private:
  uint64_t writesSeen_ = 0;
  uint64_t failAt_ = 0;
  int64_t failCode_ = 0;
};

// Routing resources over a test topography, with state arrays of its size.
class TestRoutingResources : public vqbrig::RoutingResources {
 public:
  static std::unique_ptr<TestRoutingResources> make(vqbrig::RouteProgrammer* programmer,
                                                    const vqbrig::TopInfo* top,
                                                    nVQKORAS100::tStatus& status);
  ~TestRoutingResources() override;

 private:
  TestRoutingResources(vqbrig::RouteProgrammer* programmer, const vqbrig::TopInfo* top,
                       nVQKORAS100::tStatus& status);
  std::vector<vqbrig::TerminalState> terminals_;
  std::vector<vqbrig::EdgeState> edges_;
};

// Deletes board routing resources through their interface.
void destroyResources(vqbrig::RoutingResourcesInterface* resources);

}  // namespace routingtest
