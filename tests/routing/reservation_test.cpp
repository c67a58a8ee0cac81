// Reservation, programming and terminal reset on the board's topography:
// the writes the route programmer saw, worked out from the edges' register
// writes (address, value) and the terminals' sticky flags.
#include <gtest/gtest.h>

#include "host/faults.h"
#include "routingFixture.h"

namespace routingtest {
namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(BoardRouting, SharedBeginningCountsTwiceAndResetsByTheAlgorithm) {
  const uint32_t longer = route({seed(2)}, 198, 1);    // edges 3679 (to 230), 3424 (to 198)
  const uint32_t shorter = route({seed(2)}, 230, 2);   // edge 3679
  ASSERT_EQ(reserve(longer), 0);
  ASSERT_EQ(reserve(shorter), 0);
  EXPECT_EQ(resources->edgeState(3679).reservations, 2u);
  ASSERT_EQ(program(longer), 0);
  // Start terminal 2 is reset first: its group's member 120 to its default (768 = 0).
  EXPECT_EQ(programmer.writes(), (Writes{{768, 0}, {1536, 2}, {1024, 2}}));
  programmer.clear();
  ASSERT_EQ(program(shorter), 0);
  EXPECT_EQ(programmer.writes(), (Writes{{768, 0}}));
  EXPECT_EQ(resources->edgeState(3679).programmed, 2u);
  programmer.clear();
  resources->unprogramRoute(shorter);
  EXPECT_TRUE(programmer.writes().empty());
  resources->unprogramRoute(longer);
  // 198 and then 230 (neither sticky) back to their first in-edge.
  EXPECT_EQ(programmer.writes(), (Writes{{1024, 0}, {1536, 0}}));
  EXPECT_EQ(resources->getRouteState(longer), vqbrig::kRouteReserved);
  EXPECT_EQ(resources->edgeState(3679).programmed, 0u);
}

TEST_F(BoardRouting, ConflictingRouteReportsExactlyTheOther) {
  const uint32_t a = route({seed(88)}, 198, 0xA);
  const uint32_t b = route({seed(179)}, 198, 0xB);
  ASSERT_EQ(reserve(a), 0);
  std::vector<vqbrig::RouteConflict> conflicts;
  EXPECT_EQ(reserve(b, &conflicts), -89137);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].owner, 0xAu);
  EXPECT_EQ(conflicts[0].routeId, a);
  EXPECT_EQ(resources->getRouteState(b), vqbrig::kRouteCalculated);
  EXPECT_EQ(reserve(a), -52005);   // twice
  resources->unreserveRoute(a);
  EXPECT_EQ(reserve(b), 0);
}

TEST_F(BoardRouting, ProgrammingNeedsAReservedRoute) {
  const uint32_t id = route({seed(2)}, 230);
  EXPECT_EQ(program(id), -52005);
  EXPECT_EQ(program(999), -52005);
  EXPECT_TRUE(programmer.calls.empty());
}

TEST_F(BoardRouting, UnprogrammingResetsOnlyNonStickyTerminals) {
  const uint32_t to230 = route({seed(42)}, 230);   // edge 159: 1536 = 0x1202
  const uint32_t to56 = route({seed(179)}, 56);    // edge 1695: 512 = 0x80001B04
  for (uint32_t id : {to230, to56}) {
    ASSERT_EQ(reserve(id), 0);
    ASSERT_EQ(program(id), 0);
  }
  EXPECT_EQ(programmer.writes(), (Writes{{1536, 0x1202}, {512, 0x80001B04u}}));
  programmer.clear();
  resources->unprogramRoute(to230);
  EXPECT_EQ(programmer.writes(), (Writes{{1536, 0}}));
  EXPECT_EQ(programmer.batches(), 1u);
  programmer.clear();
  resources->unprogramRoute(to56);   // 56 is sticky
  EXPECT_TRUE(programmer.calls.empty());
}

TEST_F(BoardRouting, DestroyingAProgrammedRouteResetsAndForgetsIt) {
  const uint32_t id = route({seed(2)}, 198);
  ASSERT_EQ(reserve(id), 0);
  ASSERT_EQ(program(id), 0);
  programmer.clear();
  resources->destroyRoute(id);
  EXPECT_EQ(programmer.writes(), (Writes{{1024, 0}, {1536, 0}}));
  EXPECT_EQ(resources->getRouteState(id), 0u);
  EXPECT_EQ(resources->edgeState(3679).reservations, 0u);
  EXPECT_EQ(resources->edgeState(3424).reservations, 0u);
  // Every in-edge of 230 is usable again.
  EXPECT_EQ(resources->edgeState(3648 + 31).usable, 1);
  EXPECT_EQ(resources->edgeState(0 + 31).usable, 1);
}

// A write failing while programming used to leave the counts of the edges
// already written raised: the terminals were never reset and later routes
// skipped their writes. Writes of 2 -> 198: the start's reset (120, its
// status dropped), 1536 = 2, 1024 = 2.
TEST_F(BoardRouting, FailedProgrammingRollsBackItsCounts) {
  struct Case {
    uint64_t k;
    int64_t code;
    uint32_t state;
    Writes writes;
    uint32_t programmed3679, programmed3424;
  };
  const Case cases[] = {
      {1, 0, vqbrig::kRouteProgrammed, {{768, 0}, {1536, 2}, {1024, 2}}, 1, 1},
      {2, -63150, vqbrig::kRouteReserved, {{768, 0}, {1536, 2}}, 0, 0},
      // 1536 was written: rolled back to its first in-edge.
      {3, -63150, vqbrig::kRouteReserved, {{768, 0}, {1536, 2}, {1024, 2}, {1536, 0}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    const uint32_t id = route({seed(2)}, 198);
    ASSERT_EQ(reserve(id), 0);
    programmer.clear();
    programmer.failWrite(c.k, -63150);
    EXPECT_EQ(program(id), c.code);
    EXPECT_EQ(resources->getRouteState(id), c.state);
    EXPECT_EQ(programmer.writes(), c.writes);
    EXPECT_EQ(resources->edgeState(3679).programmed, c.programmed3679);
    EXPECT_EQ(resources->edgeState(3424).programmed, c.programmed3424);
    // Counts and matrix agree: a programmed edge's value is in place.
    EXPECT_EQ(programmer.valueAt(1536), c.programmed3679 != 0 ? 2u : 0u);
    if (c.state == vqbrig::kRouteReserved) {
      programmer.clear();
      ASSERT_EQ(program(id), 0);
      EXPECT_EQ(programmer.writes(), (Writes{{768, 0}, {1536, 2}, {1024, 2}}));
    }
    resources->destroyRoute(id);
  }
}

TEST_F(BoardRouting, ResetTerminalTable) {
  struct Case {
    uint32_t terminal, mode;
    int64_t code;
    Writes writes;
  };
  const Case cases[] = {
      {230, 0, 0, {{1536, 0}}},
      {230, 1, 0, {{1536, 0}}},
      {2, 0, 0, {{768, 0}}},         // member 120 of terminal 2's group
      {152, 0, 0, {}},               // a group without members
      {42, 0, -89128, {}},           // no group, no in-edges
      {230, 2, -52005, {}},
      {288, 0, -52005, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "terminal " << c.terminal << " mode " << c.mode);
    programmer.clear();
    EXPECT_EQ(reset(c.terminal, c.mode), c.code);
    EXPECT_EQ(programmer.writes(), c.writes);
    EXPECT_EQ(programmer.batches(), c.writes.empty() ? 0u : 1u);
  }
}

TEST_F(BoardRouting, ResetRefusedWhileDriven) {
  const uint32_t id = route({seed(42)}, 230);
  ASSERT_EQ(reserve(id), 0);
  ASSERT_EQ(program(id), 0);
  programmer.clear();
  EXPECT_EQ(reset(230, 0), -89127);
  EXPECT_TRUE(programmer.calls.empty());
  nVQKORAS100::tStatus status;
  resources->resetAllTerminalsToDefault(status);
  EXPECT_EQ(status.getCode(), -89127);
  const Writes writes = programmer.writes();
  EXPECT_EQ(writes.size(), 127u);
  for (const auto& w : writes) {
    EXPECT_NE(w.first, 1536u);
    EXPECT_EQ(w.second, 0u);
  }
}

TEST_F(BoardRouting, ResetRouteIsReservedAndProgrammed) {
  nVQKORAS100::tStatus status;
  const uint32_t id = resources->calculateResetTerminal(5, 230, 1, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(resources->getRouteState(id), vqbrig::kRouteCalculated);
  EXPECT_EQ(path(id), (std::vector<uint32_t>{230, 230}));
  EXPECT_EQ(resources->database().at(0).cost, 1u);
  EXPECT_EQ(resources->database().at(0).segments.data[0].edge, &resources->edgeState(31));
  ASSERT_EQ(reserve(id), 0);
  ASSERT_EQ(program(id), 0);
  // The start's own reset is refused (the route itself holds 230's edge): the edge alone.
  EXPECT_EQ(programmer.writes(), (Writes{{1536, 0}}));
  EXPECT_EQ(resources->calculateResetTerminal(5, 152, 0, status), 0u);
  EXPECT_EQ(status.getCode(), -89128);
  EXPECT_EQ(resources->database().size(), 1u);
  nVQKORAS100::tStatus mode;
  EXPECT_EQ(resources->calculateResetTerminal(5, 230, 2, mode), 0u);
  EXPECT_EQ(mode.getCode(), -52005);
}

TEST_F(BoardRouting, DestroyingTheResourcesUnprogramsLastRouteFirst) {
  const uint32_t first = route({seed(42)}, 230);
  const uint32_t second = route({seed(43)}, 231);
  for (uint32_t id : {first, second}) {
    ASSERT_EQ(reserve(id), 0);
    ASSERT_EQ(program(id), 0);
  }
  programmer.clear();
  destroyResources(resources);
  nVQKORAS100::tStatus status;
  resources = zorvikTriggerRouting::RoutingResources::create(&programmer, status);
  EXPECT_EQ(programmer.writes(), (Writes{{1537, 0}, {1536, 0}}));
}

}  // namespace
}  // namespace routingtest

namespace routingtest {
namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// Writes failing while unprogramming or resetting: every other write is
// still made, and the counts go down regardless.
TEST_F(BoardRouting, FailingWritesInUnprogrammingAndResets) {
  const uint32_t id = route({seed(2)}, 198);
  ASSERT_EQ(reserve(id), 0);
  for (uint64_t k : {1u, 2u}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(program(id), 0);
    programmer.clear();
    programmer.failWrite(k, -63150);
    resources->unprogramRoute(id);
    EXPECT_EQ(programmer.writes(), (Writes{{1024, 0}, {1536, 0}}));
    EXPECT_EQ(resources->edgeState(3424).programmed, 0u);
    EXPECT_EQ(resources->edgeState(3679).programmed, 0u);
    EXPECT_EQ(resources->getRouteState(id), vqbrig::kRouteReserved);
  }
  resources->unreserveRoute(id);   // nothing refuses a reset now

  for (uint64_t k : {1u, 64u, 128u}) {
    SCOPED_TRACE(k);
    programmer.clear();
    programmer.failWrite(k, -63150);
    nVQKORAS100::tStatus status;
    resources->resetAllTerminalsToDefault(status);
    EXPECT_EQ(status.getCode(), -63150);
    EXPECT_EQ(programmer.writes().size(), 128u);
  }
}

// Allocation failures of the other growing arrays: conflict records,
// terminal paths, the reset route's arena.
TEST_F(BoardRouting, GrowthFailuresOutsideCalculation) {
  const uint32_t a = route({seed(88)}, 198, 0xA);
  const uint32_t b = route({seed(179)}, 198, 0xB);
  ASSERT_EQ(reserve(a), 0);
  {
    // The conflict array cannot grow: reported without records, no other error.
    nVQKORAS100::tStatus status;
    vqbrig::RouteConflict* list = nullptr;
    uint32_t count = 7;
    {
      host::FaultScope noMemory(host::fault::kMalloc, 1);   // the arena's block comes first
      resources->reserveRoute(b, list, count, status);
    }
    EXPECT_EQ(status.getCode(), -89137);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);
  }
  {
    nVQKORAS100::tStatus status;
    uint32_t* path = nullptr;
    uint32_t capacity = 0;
    {
      host::FaultScope noMemory(host::fault::kMalloc);
      resources->getRouteTerminalPath(a, path, capacity, status);
    }
    EXPECT_EQ(status.getCode(), -52000);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(capacity, 0u);
  }
  {
    nVQKORAS100::tStatus status;
    const uint64_t before = resources->database().size();
    {
      host::FaultScope noMemory(host::fault::kMalloc);
      EXPECT_EQ(resources->calculateResetTerminal(1, 230, 0, status), 0u);
    }
    EXPECT_EQ(status.getCode(), -52000);
    EXPECT_EQ(resources->database().size(), before);
  }
}

}  // namespace
}  // namespace routingtest
