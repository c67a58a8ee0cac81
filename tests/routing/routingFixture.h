// The board's routing resources over a recording route programmer, with
// helpers that run the calls as a session would.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "driverDoubles/routingDoubles.h"
#include "host/memory.h"
#include "vqbrig/routing-resources/ZorvikRoutingResources.h"

namespace routingtest {

using Seed = vqbrig::RouteCalculationSeedBase;
using Possibility = vqbrig::RoutePossibilityBase;

inline Seed seed(uint32_t id, uint32_t cost = 0, uint8_t inverted = 0) {
  return Seed{id, cost, inverted, {0, 0, 0}};
}

// Reserves a route as a session would: the conflicts come back in an array
// of the resources' allocation helper.
inline int64_t reserveOn(vqbrig::RoutingResourcesInterface& resources, uint32_t id,
                         std::vector<vqbrig::RouteConflict>* conflicts = nullptr) {
  // The call starts from a null array and count 0, so a reservation without conflicts assigns an
  // empty range. The records are copied before the array goes back to the allocation helper.
  nVQKORAS100::tStatus status;
  vqbrig::RouteConflict* list = nullptr;
  uint32_t count = 0;
  resources.reserveRoute(id, list, count, status);
  if (conflicts != nullptr) conflicts->assign(list, list + count);
  resources.getAllocHelper().replace(list, 0);
  return status.getCode();
}

// A code of 0 with empty records means the calculation ran and found no route. The records are
// copies and stay valid after the resources' array is released.
struct Calculation {
  bool result = false;
  int64_t code = 0;
  std::vector<Possibility> records;
};

class BoardRouting : public testing::Test {
 protected:
  void SetUp() override {
    // The baseline comes before the resources exist, so TearDown also counts blocks that create()
    // or a test's calls left behind. Every helper here must therefore hand back the array it
    // received.
    blocksBefore_ = host::liveKernelBlocks();
    nVQKORAS100::tStatus status;
    resources = zorvikTriggerRouting::RoutingResources::create(&programmer, status);
    ASSERT_EQ(status.getCode(), 0);
    ASSERT_NE(resources, nullptr);
  }
  void TearDown() override {
    // Destruction has to precede the count, or the resources' own blocks would show up as a leak.
    destroyResources(resources);
    EXPECT_EQ(host::liveKernelBlocks(), blocksBefore_) << "kernel blocks leaked";
  }

  Calculation calculate(std::vector<Seed> seeds, std::vector<uint32_t> targets, uint32_t flags = 0,
                        uint64_t owner = 7) {
    Calculation c;
    nVQKORAS100::tStatus status;
    vqbrig::RoutePossibilityBase* out = nullptr;
    uint32_t count = 0;
    c.result = resources->calculateRoute(owner, seeds.data(), static_cast<uint32_t>(seeds.size()),
                                         targets.data(), static_cast<uint32_t>(targets.size()),
                                         flags, out, count, status);
    c.code = status.getCode();
    // Records are taken only on code 0, when count matches the array. On success a null array must
    // come with count 0, which the next check enforces.
    if (c.code == 0 && out != nullptr) c.records.assign(out, out + count);
    if (c.code == 0 && out == nullptr) {
      EXPECT_EQ(count, 0u);
    }
    resources->getAllocHelper().replace(out, 0);
    return c;
  }
  // The one route a calculation must yield.
  uint32_t route(std::vector<Seed> seeds, uint32_t target, uint64_t owner = 7) {
    Calculation c = calculate(std::move(seeds), {target}, 0, owner);
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.records.size(), 1u);
    // Id 0 only lets the test run on after the size expectation has already failed.
    return c.records.empty() ? 0 : c.records[0].routeId;
  }
  std::vector<uint32_t> path(uint32_t id) {
    nVQKORAS100::tStatus status;
    uint32_t* buffer = nullptr;
    // Capacity goes in as 0 with a null buffer and comes back as the number of terminals. A failed
    // call yields an empty path, so callers see the error as a missing path.
    uint32_t capacity = 0;
    resources->getRouteTerminalPath(id, buffer, capacity, status);
    std::vector<uint32_t> p;
    if (status.getCode() == 0) p.assign(buffer, buffer + capacity);
    resources->getAllocHelper().replace(buffer, 0);
    return p;
  }
  int64_t reserve(uint32_t id, std::vector<vqbrig::RouteConflict>* conflicts = nullptr) {
    return reserveOn(*resources, id, conflicts);
  }
  int64_t program(uint32_t id) {
    nVQKORAS100::tStatus status;
    resources->programRoute(id, status);
    return status.getCode();
  }
  int64_t reset(uint32_t terminal, uint32_t mode) {
    nVQKORAS100::tStatus status;
    resources->resetTerminal(terminal, mode, status);
    return status.getCode();
  }
  using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

  RecordingRouteProgrammer programmer;
  // Made in SetUp and destroyed in TearDown. It holds a pointer to programmer, so the two must
  // live equally long.
  zorvikTriggerRouting::RoutingResources* resources = nullptr;

 private:
  uint64_t blocksBefore_ = 0;
};

}  // namespace routingtest
