// A four-terminal topography for what the board's never exercises: an
// inverting edge (alternatives), a group of two members (partners,
// de-duplication between two drivable members, siblings) and the merge of
// both passes.
#include <gtest/gtest.h>

#include "driverDoubles/routingDoubles.h"
#include "routingFixture.h"

namespace routingtest {
namespace {

using vqbrig::Edge;
using vqbrig::Terminal;

// Terminal 1 drives 2 twice (cost 5 plain, cost 7 inverting), the two
// members 3 and 4 of group 1 (cost 3 and 2), terminals 5 and 6 (cost 1
// and 2), and group 2's members 7 (its first in-edge not a default one: a
// primary) and 8.
const vqbrig::AuxiliaryRecord kAux[1] = {{0}};
const Terminal kTerminals[8] = {
    {1, 0, 0, 8, 0, 0, 0, 0},
    {2, 9, 0, 0, 0, 2, 0, 0},
    {3, 9, 0, 0, 2, 1, 1, 0},
    {4, 9, 0, 0, 3, 1, 1, 0},
    {5, 9, 0, 0, 4, 1, 0, 0},
    {6, 9, 0, 0, 5, 1, 0, 0},
    {7, 9, 0, 0, 6, 1, 2, 0},
    {8, 9, 0, 0, 7, 1, 2, 0},
};
const Edge kEdges[8] = {
    {5, 1, kAux, 0, 0, 1, 0, 1},
    {7, 1, kAux, 0, 1, 1, 1, 0},
    {3, 2, kAux, 0, 2, 1, 0, 1},
    {2, 3, kAux, 0, 3, 1, 0, 1},
    {1, 4, kAux, 0, 4, 1, 0, 1},
    {2, 5, kAux, 0, 5, 1, 0, 1},
    {1, 6, kAux, 0, 6, 1, 0, 0},
    {1, 7, kAux, 0, 7, 1, 0, 1},
};
const uint32_t kMembers[4] = {2, 3, 6, 7};
const vqbrig::TerminalGroup kGroups[2] = {{kMembers, 0, 2, 2}, {kMembers + 2, 0, 2, 2}};
const vqbrig::RegisterWrite kWrites[8] = {{10, 1}, {10, 2}, {20, 1}, {21, 1},
                                          {22, 1}, {23, 1}, {30, 6}, {31, 0}};
const uint32_t kInEdges[8] = {0, 1, 2, 3, 4, 5, 6, 7};
const vqbrig::TopInfo kMini = {"mini", kTerminals, kEdges, kGroups, kWrites, kAux, kInEdges,
                               8, 8, 2, 1};

class MiniRouting : public testing::Test {
 protected:
  void SetUp() override {
    nVQKORAS100::tStatus status;
    resources = TestRoutingResources::make(&programmer, &kMini, status);
    ASSERT_EQ(status.getCode(), 0);
  }
  std::vector<vqbrig::RoutePossibilityBase> calculate(std::vector<vqbrig::RouteCalculationSeedBase> seeds,
                                                      std::vector<uint32_t> targets) {
    nVQKORAS100::tStatus status;
    vqbrig::RoutePossibilityBase* out = nullptr;
    uint32_t count = 0;
    resources->calculateRoute(3, seeds.data(), static_cast<uint32_t>(seeds.size()), targets.data(),
                              static_cast<uint32_t>(targets.size()), 0, out, count, status);
    EXPECT_EQ(status.getCode(), 0);
    std::vector<vqbrig::RoutePossibilityBase> records(out, out + count);
    resources->getAllocHelper().replace(out, 0);
    return records;
  }

  RecordingRouteProgrammer programmer;
  std::unique_ptr<TestRoutingResources> resources;
};

struct Expected {
  uint32_t end, cost, seedIndex;
  uint8_t inverted;
};

void expectRecords(const std::vector<vqbrig::RoutePossibilityBase>& got,
                   const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i);
    EXPECT_EQ(got[i].endTerminalId, want[i].end);
    EXPECT_EQ(got[i].cost, want[i].cost);
    EXPECT_EQ(got[i].seedIndex, want[i].seedIndex);
    EXPECT_EQ(got[i].inverted, want[i].inverted);
  }
}

TEST_F(MiniRouting, InvertingEdgeGivesAnAlternative) {
  // The route over the cost-5 edge, then its alternative over the inverting one.
  expectRecords(calculate({{1, 0, 0, {}}}, {2}), {{2, 5, 0, 0}, {2, 7, 0, 1}});
}

// An alternative whose cost would pass 2^32 - 1 would look cheap: none.
TEST_F(MiniRouting, NoAlternativeBeyondTheCostRange) {
  expectRecords(calculate({{1, 0xFFFFFFF9u, 0, {}}}, {2}), {{2, 0xFFFFFFFEu, 0, 0}});
  expectRecords(calculate({{1, 0xFFFFFFF8u, 0, {}}}, {2}),
                {{2, 0xFFFFFFFDu, 0, 0}, {2, 0xFFFFFFFFu, 0, 1}});
}

TEST_F(MiniRouting, BothPassesMergeByParity) {
  // Pass 2 flips parities: {5, inverted}, {7, plain}. Pass-1 {5, plain} beats
  // pass-2 {7, plain}; pass-2 {5, inverted} beats pass-1 {7, inverted}.
  expectRecords(calculate({{1, 0, 0, {}}, {1, 0, 1, {}}}, {2}), {{2, 5, 0, 0}, {2, 5, 1, 1}});
}

TEST_F(MiniRouting, GroupPartnerCheaperRouteStandsAndCarriesASibling) {
  // Target 3 makes its partner 4 a target; 4's route (cost 2) beats 3's (cost 3).
  const auto records = calculate({{1, 0, 0, {}}}, {3});
  expectRecords(records, {{4, 2, 0, 0}});
  const vqbrig::RouteInDB& entry = resources->database().at(0);
  ASSERT_EQ(entry.siblings.size, 1u);
  EXPECT_EQ(entry.siblings.data[0].edge, &resources->edgeState(2));   // 3's default in-edge
  nVQKORAS100::tStatus status;
  vqbrig::RouteConflict* conflicts = nullptr;
  uint32_t count = 0;
  resources->reserveRoute(records[0].routeId, conflicts, count, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(resources->edgeState(2).reservations, 1u);
  EXPECT_EQ(resources->edgeState(3).reservations, 1u);
  resources->programRoute(records[0].routeId, status);
  ASSERT_EQ(status.getCode(), 0);
  // The sibling first, then the path; target 9 from the destinations.
  ASSERT_EQ(programmer.calls.size(), 4u);
  EXPECT_EQ(programmer.calls[1], (ProgrammerCall{ProgrammerCall::kWrite, 9, 20, 1}));
  EXPECT_EQ(programmer.calls[2], (ProgrammerCall{ProgrammerCall::kWrite, 9, 21, 1}));
}

// Pass 1 (seed cost 10): 2 {15, plain}, 5 {11}, 6 {12}, 2's alternative
// {17, inverted}. Pass 2 (cost 0, parities flipped): 2 {5, inverted},
// 5 {1, inverted}, 6 {2, inverted}, 2 {7, plain}. The merge drops pass 1's
// first and last; the gap at the front is filled by the list's last
// remaining route, so 6 comes before 5.
TEST_F(MiniRouting, MergeClosesGapsFromTheBack) {
  expectRecords(calculate({{1, 10, 0, {}}, {1, 0, 1, {}}}, {2, 5, 6}),
                {{6, 12, 0, 0}, {5, 11, 0, 0}, {2, 5, 1, 1}, {5, 1, 1, 1}, {6, 2, 1, 1},
                 {2, 7, 1, 0}});
}

TEST_F(MiniRouting, ResetOfAGroupWithAPrimary) {
  // Partner 8 through its default in-edge, then the primary 7 by mode.
  nVQKORAS100::tStatus status;
  resources->resetTerminal(8, 0, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(programmer.writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{31, 0}, {30, 6}}));
  EXPECT_EQ(programmer.batches(), 1u);
  // The reset route: start 7 over its first in-edge, 8 as a sibling.
  programmer.clear();
  const uint32_t id = resources->calculateResetTerminal(1, 8, 0, status);
  ASSERT_EQ(status.getCode(), 0);
  const vqbrig::RouteInDB& entry = resources->database().at(0);
  EXPECT_EQ(entry.start->terminal->id, 7u);
  ASSERT_EQ(entry.segments.size, 1u);
  EXPECT_EQ(entry.segments.data[0].edge, &resources->edgeState(6));
  ASSERT_EQ(entry.siblings.size, 1u);
  EXPECT_EQ(entry.siblings.data[0].edge, &resources->edgeState(7));
  vqbrig::RouteConflict* conflicts = nullptr;
  uint32_t count = 0;
  resources->reserveRoute(id, conflicts, count, status);
  resources->programRoute(id, status);
  ASSERT_EQ(status.getCode(), 0);
  // The start's reset is refused (the route holds both edges): sibling, then path.
  EXPECT_EQ(programmer.writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{31, 0}, {30, 6}}));
  programmer.clear();
  resources->destroyRoute(id);
  // Neither is sticky: path back to 7's first in-edge, then the sibling's.
  EXPECT_EQ(programmer.writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{30, 6}, {31, 0}}));
}

// Terminal 2 is exclusive: 1 drives it (edge 0) and 3 (edge 1, cost 5),
// 2 drives 3 (edge 2, cost 1).
const Terminal kExclusiveTerminals[3] = {
    {1, 0, 0, 2, 0, 0, 0, 0},
    {2, 9, 2, 1, 0, 1, 0, vqbrig::kTerminalExclusive},
    {3, 9, 0, 0, 1, 2, 0, 0},
};
const Edge kExclusiveEdges[3] = {
    {1, 1, kAux, 0, 0, 1, 0, 1},
    {5, 2, kAux, 0, 1, 1, 0, 1},
    {1, 2, kAux, 0, 2, 1, 0, 0},
};
const vqbrig::RegisterWrite kExclusiveWrites[3] = {{40, 0}, {41, 0}, {41, 5}};
const uint32_t kExclusiveInEdges[3] = {0, 1, 2};
const vqbrig::TopInfo kExclusive = {"exclusive", kExclusiveTerminals, kExclusiveEdges, nullptr,
                                    kExclusiveWrites, kAux, kExclusiveInEdges, 3, 3, 0, 1};

class ExclusiveRouting : public testing::Test {
 protected:
  void SetUp() override {
    nVQKORAS100::tStatus status;
    resources = TestRoutingResources::make(&programmer, &kExclusive, status);
    ASSERT_EQ(status.getCode(), 0);
  }
  struct Result {
    bool result;
    std::vector<vqbrig::RoutePossibilityBase> records;
  };
  Result calculate(std::vector<vqbrig::RouteCalculationSeedBase> seeds, uint32_t target,
                   uint64_t owner) {
    nVQKORAS100::tStatus status;
    vqbrig::RoutePossibilityBase* out = nullptr;
    uint32_t count = 0;
    Result r;
    r.result = resources->calculateRoute(owner, seeds.data(), static_cast<uint32_t>(seeds.size()),
                                         &target, 1, 0, out, count, status);
    EXPECT_EQ(status.getCode(), 0);
    r.records.assign(out, out + count);
    resources->getAllocHelper().replace(out, 0);
    return r;
  }
  uint32_t route(uint32_t from, uint32_t to, uint64_t owner) {
    Result r = calculate({{from, 0, 0, {}}}, to, owner);
    EXPECT_EQ(r.records.size(), 1u);
    return r.records.empty() ? 0 : r.records[0].routeId;
  }
  int64_t reserve(uint32_t id, std::vector<vqbrig::RouteConflict>* conflicts = nullptr) {
    return reserveOn(*resources, id, conflicts);
  }

  RecordingRouteProgrammer programmer;
  std::unique_ptr<TestRoutingResources> resources;
};

TEST_F(ExclusiveRouting, AStartIsSkippedWhileItsInEdgesAreReserved) {
  const uint32_t from2 = route(2, 3, 0xB);   // edge 2, cost 1
  const uint32_t into2 = route(1, 2, 0xA);   // edge 0
  ASSERT_EQ(reserve(into2), 0);
  // Seed 2 alone is skipped, without an error and without a search.
  Result r = calculate({{2, 0, 0, {}}}, 3, 1);
  EXPECT_FALSE(r.result);
  EXPECT_TRUE(r.records.empty());
  // Beside seed 1 the route comes from 1, through 2 (cost 2 beats edge 1's 5).
  r = calculate({{2, 0, 0, {}}, {1, 0, 0, {}}}, 3, 1);
  expectRecords(r.records, {{3, 2, 1, 0}});
  // Reserving the route from 2 is blocked by the route into it.
  std::vector<vqbrig::RouteConflict> conflicts;
  EXPECT_EQ(reserve(from2, &conflicts), -89137);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].owner, 0xAu);
  EXPECT_EQ(conflicts[0].routeId, into2);
  EXPECT_EQ(resources->getRouteState(from2), vqbrig::kRouteCalculated);
}

TEST_F(ExclusiveRouting, AnEndIsSkippedWhileItsOutEdgesAreReserved) {
  const uint32_t into2 = route(1, 2, 0xA);
  const uint32_t from2 = route(2, 3, 0xB);
  ASSERT_EQ(reserve(from2), 0);
  // Target 2 is refused: no target, no search, no record.
  Result r = calculate({{1, 0, 0, {}}}, 2, 1);
  EXPECT_FALSE(r.result);
  EXPECT_TRUE(r.records.empty());
  std::vector<vqbrig::RouteConflict> conflicts;
  EXPECT_EQ(reserve(into2, &conflicts), -89137);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].owner, 0xBu);
  EXPECT_EQ(conflicts[0].routeId, from2);
  resources->destroyRoute(from2);
  EXPECT_EQ(reserve(into2), 0);
}

// Ids that are not their positions: terminal 1 drives 5 (index 1, cost 4)
// and 3 (index 2, cost 6). A lookup reads the record at id - 1 and searches
// the table when that one carries another id.
const Terminal kSparseTerminals[3] = {
    {1, 0, 0, 2, 0, 0, 0, 0},
    {5, 9, 0, 0, 0, 1, 0, 0},
    {3, 9, 0, 0, 1, 1, 0, 0},
};
const Edge kSparseEdges[2] = {
    {4, 1, kAux, 0, 0, 1, 0, 1},
    {6, 2, kAux, 0, 1, 1, 0, 1},
};
const vqbrig::RegisterWrite kSparseWrites[2] = {{50, 0}, {51, 0}};
const uint32_t kSparseInEdges[2] = {0, 1};
const vqbrig::TopInfo kSparse = {"sparse", kSparseTerminals, kSparseEdges, nullptr,
                                 kSparseWrites, kAux, kSparseInEdges, 3, 2, 0, 1};

TEST(SparseIdRouting, TerminalsAreFoundByTheirIdsNotTheirPositions) {
  RecordingRouteProgrammer programmer;
  nVQKORAS100::tStatus made;
  auto resources = TestRoutingResources::make(&programmer, &kSparse, made);
  ASSERT_EQ(made.getCode(), 0);
  struct Case {
    const char* what;
    uint32_t seed;
    std::vector<uint32_t> targets;
    int64_t code;
    std::vector<Expected> records;   // table order of the ends
  };
  const std::vector<Case> cases = {
      {"both ends, in table order", 1, {3, 5}, 0, {{5, 4, 0, 0}, {3, 6, 0, 0}}},
      {"id 5 beyond the count, at index 1", 1, {5}, 0, {{5, 4, 0, 0}}},
      {"a seed found by search", 5, {5}, 0, {{5, 0, 0, 0}}},
      {"id 2: index 1 holds 5", 1, {2}, -52005, {}},
      {"seed id 2", 2, {3}, -52005, {}},
      {"id 4 beyond the table", 1, {4}, -52005, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vqbrig::RouteCalculationSeedBase seed{c.seed, 0, 0, {}};
    nVQKORAS100::tStatus status;
    vqbrig::RoutePossibilityBase* out = nullptr;
    uint32_t count = 0;
    resources->calculateRoute(1, &seed, 1, c.targets.data(), static_cast<uint32_t>(c.targets.size()),
                              0, out, count, status);
    EXPECT_EQ(status.getCode(), c.code);
    if (c.code == 0) {
      expectRecords(std::vector<vqbrig::RoutePossibilityBase>(out, out + count), c.records);
      for (uint32_t i = 0; i < count; ++i) resources->destroyRoute(out[i].routeId);
    }
    EXPECT_EQ(resources->database().size(), 0u);
    resources->getAllocHelper().replace(out, 0);
  }
}

// The mini tables with group 1 listing only terminal 3, although 4 has
// in-edges too: the routes to both still meet, and 4's cheaper one stands.
const uint32_t kOneListed[3] = {2, 6, 7};
const vqbrig::TerminalGroup kOneListedGroups[2] = {{kOneListed, 0, 1, 2},
                                                   {kOneListed + 1, 0, 2, 2}};
const vqbrig::TopInfo kUnlisted = {"unlisted", kTerminals, kEdges, kOneListedGroups, kWrites,
                                   kAux, kInEdges, 8, 8, 2, 1};

TEST(UnlistedMemberRouting, RoutesToBothTerminalsOfTheGroupStillMeet) {
  RecordingRouteProgrammer programmer;
  nVQKORAS100::tStatus made;
  auto resources = TestRoutingResources::make(&programmer, &kUnlisted, made);
  ASSERT_EQ(made.getCode(), 0);
  const vqbrig::RouteCalculationSeedBase seed{1, 0, 0, {}};
  const uint32_t targets[2] = {3, 4};
  nVQKORAS100::tStatus status;
  vqbrig::RoutePossibilityBase* out = nullptr;
  uint32_t count = 0;
  resources->calculateRoute(1, &seed, 1, targets, 2, 0, out, count, status);
  EXPECT_EQ(status.getCode(), 0);
  expectRecords(std::vector<vqbrig::RoutePossibilityBase>(out, out + count), {{4, 2, 0, 0}});
  resources->getAllocHelper().replace(out, 0);
}

}  // namespace
}  // namespace routingtest
