// Route calculation on the board's topography; every expected row worked
// out by hand from the topography's tables and the search's rules.
#include <gtest/gtest.h>

#include "host/faults.h"
#include "routingFixture.h"

namespace routingtest {
namespace {

struct Row {
  const char* what;
  std::vector<Seed> seeds;
  std::vector<uint32_t> targets;
  uint32_t flags;
  bool result;
  // {end terminal, cost, seed index, inverted, path}
  struct Out {
    uint32_t end, cost, seedIndex;
    uint8_t inverted;
    std::vector<uint32_t> path;
  };
  std::vector<Out> out;
};

TEST_F(BoardRouting, CalculationTable) {
  const std::vector<Row> rows = {
      {"group 1 source to 261 over edge 3648", {seed(2, 5)}, {261}, 0, false,
       {{261, 73, 0, 0, {2, 261}}}},
      {"target that is a seed", {seed(230, 7)}, {230}, 0, false, {{230, 7, 0, 0, {230}}}},
      {"unreached target: 198 is restricted", {seed(42)}, {56}, 0, true, {}},
      {"constrained seeds only: pass 2, inverted", {seed(2, 0, 1)}, {261}, 0, false,
       {{261, 68, 0, 1, {2, 261}}}},
      {"both passes: one record per parity", {seed(2, 0, 0), seed(2, 0, 1)}, {261}, 0, false,
       {{261, 68, 0, 0, {2, 261}}, {261, 68, 1, 1, {2, 261}}}},
      {"two hops through 230", {seed(2)}, {198}, 0, false, {{198, 232, 0, 0, {2, 230, 198}}}},
      {"restricted 120 ends a route", {seed(262)}, {120}, 0, false, {{120, 98, 0, 0, {262, 120}}}},
      {"restricted 120 is never passed", {seed(262)}, {261}, 0, true, {}},
      {"group partner: target 2 stands for member 120", {seed(262)}, {2}, 0, false,
       {{120, 98, 0, 0, {262, 120}}}},
      // Both seeds at cost 0: 179 moved last, so taken first; 88's equal
      // sum is no improvement.
      {"last moved first, strict <", {seed(88), seed(179)}, {198}, 0, false,
       {{198, 164, 1, 0, {179, 198}}}},
      {"last moved first, seeds swapped", {seed(179), seed(88)}, {198}, 0, false,
       {{198, 164, 1, 0, {88, 198}}}},
      {"the later seed on one terminal", {seed(230, 10), seed(230, 3)}, {230}, 0, false,
       {{230, 3, 0, 0, {230}}}},
      {"targets in table order, not array order", {seed(1)}, {261, 230}, 0, false,
       {{230, 0, 0, 0, {1, 230}}, {261, 0, 0, 0, {1, 261}}}},
      {"a repeated target counts once", {seed(1)}, {230, 230}, 0, false, {{230, 0, 0, 0, {1, 230}}}},
      {"seed cost at the limit: 0xFFFFFFBA + 68 fits", {seed(42, 0xFFFFFFBAu)}, {230}, 0, false,
       {{230, 0xFFFFFFFEu, 0, 0, {42, 230}}}},
      {"seed cost at the limit: 0xFFFFFFBB + 68 is no improvement", {seed(42, 0xFFFFFFBBu)}, {230},
       0, true, {}},
      {"a sum that wraps is no improvement", {seed(42, 0xFFFFFFF0u)}, {198}, 0, true, {}},
      {"a seed at cost 0xFFFFFFFF is never expanded", {seed(42, 0xFFFFFFFFu)}, {230}, 0, true, {}},
      // One signal, one possibility: a route ending at a terminal of a
      // group and a later one (in table order) ending at another of its
      // terminals with in-edges, of the same parity, keep the cheaper (the
      // earlier on a tie). 154 (group 21, no in-edges) drives the group's
      // member 198 directly at 164; 179 drives 198 at 164 too.
      {"group 21: the seed's own route outlives its member's", {seed(154)}, {154}, 0, false,
       {{154, 0, 0, 0, {154}}}},
      {"group 21: the member's cheaper route stands for the seed's", {seed(154, 500), seed(179)},
       {154}, 0, false, {{198, 164, 1, 0, {179, 198}}}},
      {"group 21: an equal cost keeps the earlier route", {seed(154, 164), seed(179)}, {154}, 0,
       false, {{154, 164, 0, 0, {154}}}},
      {"group 43: 20 drives nothing, 179 drives its member 208", {seed(20, 5), seed(179)},
       {20, 208}, 0, false, {{20, 5, 0, 0, {20}}}},
      {"group 1: source 2 and member 120 as targets", {seed(2, 7), seed(262)}, {2, 120}, 0, false,
       {{2, 7, 0, 0, {2}}}},
      // The member 198 comes before the alias 266 in table order, and 266
      // has no in-edges: nothing to compare, both stay.
      {"group 21: the alias 266 after its member", {seed(266)}, {266}, 0, false,
       {{198, 164, 0, 0, {266, 198}}, {266, 0, 0, 0, {266}}}},
      // Routes of the two passes differ in parity: each pass keeps its own.
      {"group 21: one route per parity", {seed(154), seed(154, 0, 1)}, {154}, 0, false,
       {{154, 0, 0, 0, {154}}, {154, 0, 1, 1, {154}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Calculation c = calculate(row.seeds, row.targets, row.flags);
    ASSERT_EQ(c.code, 0);
    EXPECT_EQ(c.result, row.result);
    EXPECT_EQ(c.records.size(), row.out.size());
    for (size_t i = 0; i < c.records.size(); ++i) {
      const Possibility& p = c.records[i];
      if (i < row.out.size()) {
        EXPECT_EQ(p.endTerminalId, row.out[i].end);
        EXPECT_EQ(p.cost, row.out[i].cost);
        EXPECT_EQ(p.seedIndex, row.out[i].seedIndex);
        EXPECT_EQ(p.inverted, row.out[i].inverted);
        EXPECT_EQ(path(p.routeId), row.out[i].path);
        EXPECT_EQ(resources->getRouteState(p.routeId), vqbrig::kRouteCalculated);
      }
      resources->destroyRoute(p.routeId);
    }
    EXPECT_EQ(resources->database().size(), 0u);
  }
  EXPECT_TRUE(programmer.calls.empty());
}

// A seed high enough that its sums wrap used to lower a settled terminal
// through the self-loop of terminal 198 (group 21 drives 198), closing the
// predecessor chain of 199 into a cycle that path building walked for ever.
TEST_F(BoardRouting, WrappingSumsCloseNoCycle) {
  Calculation c = calculate({seed(198, 0xFFFFFFA0u)}, {199});
  EXPECT_EQ(c.code, 0);
  EXPECT_TRUE(c.result);
  EXPECT_TRUE(c.records.empty());
  // The same search without the wrap reaches 199 in one hop.
  c = calculate({seed(198, 0)}, {199});
  ASSERT_EQ(c.records.size(), 1u);
  EXPECT_EQ(path(c.records[0].routeId), (std::vector<uint32_t>{198, 199}));
  EXPECT_EQ(c.records[0].cost, 164u);
  resources->destroyRoute(c.records[0].routeId);
}

TEST_F(BoardRouting, BadInputLeavesTheDatabase) {
  const uint32_t kept = route({seed(2)}, 261);
  struct Case {
    const char* what;
    std::vector<Seed> seeds;
    std::vector<uint32_t> targets;
    int64_t code;
    bool result;
  };
  const Case cases[] = {
      {"unknown target", {seed(2)}, {288}, -52005, false},
      {"target id 0", {seed(2)}, {0}, -52005, false},
      {"unknown seed", {seed(0)}, {261}, -52005, false},
      {"no seeds", {}, {261}, -52005, false},
      {"no targets", {seed(2)}, {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calculation r = calculate(c.seeds, c.targets);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.result, c.result);
    EXPECT_TRUE(r.records.empty());
    EXPECT_EQ(resources->database().size(), 1u);
  }
  EXPECT_EQ(resources->getRouteState(kept), vqbrig::kRouteCalculated);
}

TEST_F(BoardRouting, UnusableEdgesOnlyWhenAllowed) {
  const uint32_t into56 = route({seed(179)}, 56);
  ASSERT_EQ(reserve(into56), 0);
  // Every other edge into 56 is now unusable: 262 reaches it only through one.
  Calculation c = calculate({seed(262)}, {56});
  EXPECT_TRUE(c.result);
  EXPECT_TRUE(c.records.empty());
  c = calculate({seed(262)}, {56}, 1);
  ASSERT_EQ(c.records.size(), 1u);
  EXPECT_EQ(c.records[0].cost, 98u);
  EXPECT_EQ(path(c.records[0].routeId), (std::vector<uint32_t>{262, 56}));
}

TEST_F(BoardRouting, ExclusiveSeedsAndTargetsSkippedWhileReserved) {
  // 262 is exclusive (flags 7): as a target, refused while one of its
  // out-edges is reserved; 262 has no in-edges, so as a seed it stays.
  const uint32_t from262 = route({seed(262)}, 199);
  ASSERT_EQ(reserve(from262), 0);
  Calculation c = calculate({seed(262)}, {200});
  ASSERT_EQ(c.records.size(), 1u);
  EXPECT_EQ(path(c.records[0].routeId), (std::vector<uint32_t>{262, 200}));
}

TEST_F(BoardRouting, RouteIdsAndWrap) {
  const uint32_t first = route({seed(2)}, 261);
  const uint32_t second = route({seed(2)}, 260);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  resources->destroyRoute(first);
  EXPECT_EQ(resources->getRouteState(first), 0u);
  EXPECT_EQ(resources->getRouteState(0), 0u);
  EXPECT_EQ(resources->getRouteState(99), 0u);
  EXPECT_EQ(route({seed(2)}, 259), 3u);   // ids of destroyed routes are not reused
  resources->database().setNextIdForTest(0xFFFFFFFFu);
  EXPECT_EQ(route({seed(2)}, 258), 0xFFFFFFFFu);
  // Wrapped: the smallest id from 1 up that no route holds (2 and 3 do).
  EXPECT_EQ(route({seed(2)}, 257), 1u);
  EXPECT_EQ(route({seed(2)}, 256), 4u);
}

TEST_F(BoardRouting, TerminalPathReplacesOnlyASmallArray) {
  const uint32_t id = route({seed(2)}, 198);   // 2, 230, 198
  nVQKORAS100::tStatus status;
  uint32_t* small = static_cast<uint32_t*>(resources->getAllocHelper().replace(nullptr, 8));
  uint32_t* buffer = small;
  uint32_t capacity = 2;
  resources->getRouteTerminalPath(id, buffer, capacity, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_NE(buffer, small);
  ASSERT_EQ(capacity, 3u);
  EXPECT_EQ(std::vector<uint32_t>(buffer, buffer + 3), (std::vector<uint32_t>{2, 230, 198}));
  uint32_t* large = buffer;
  capacity = 10;
  resources->getRouteTerminalPath(id, buffer, capacity, status);
  EXPECT_EQ(buffer, large);
  EXPECT_EQ(capacity, 3u);
  resources->getAllocHelper().replace(buffer, 0);
  resources->getRouteTerminalPath(12345, buffer, capacity, status);
  EXPECT_EQ(status.getCode(), -52005);
}

// Every allocation of a calculation failing in turn: -52000 (or -52019 for
// a segment array), nothing kept, nothing leaked.
TEST_F(BoardRouting, AllocationFailuresAtEveryStep) {
  // The database keeps its grown array: take the books after a first run.
  for (const Possibility& p : calculate({seed(1)}, {198}).records) resources->destroyRoute(p.routeId);
  const uint64_t blocks = host::liveKernelBlocks();
  bool succeeded = false;
  for (uint64_t k = 0; k < 200 && !succeeded; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k);
    host::armFault(host::fault::kMalloc, k, 1);
    Calculation c = calculate({seed(1), seed(2, 0, 1)}, {198, 230, 56, 120});
    host::disarmAllFaults();
    if (c.code == 0) {
      succeeded = true;
      // 198, 230, 56, 120 from seed 1; 230 and 198 from the constrained seed 2.
      EXPECT_EQ(c.records.size(), 6u);
      for (const Possibility& p : c.records) resources->destroyRoute(p.routeId);
    } else {
      EXPECT_TRUE(c.code == -52000 || c.code == -52019) << c.code;
      EXPECT_FALSE(c.result);
    }
    EXPECT_EQ(resources->database().size(), 0u);
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
  }
  EXPECT_TRUE(succeeded);
}

// Each allocation of one calculation failing in turn, in the order the
// rules make them. 15 targets with an extra count of 0 ask for 30 route
// slots and routes: 30 x (8 + 56) = 1920 bytes of the arena's first
// 2048-byte block behind its 32-byte header, leaving room for six one-hop
// segment arrays of 16 bytes; the seventh starts a second block. Then the
// caller's output array grows, and the database's array as routes are
// added: from 8 entries to 12 for the 9th, to 18 for the 13th.
TEST_F(BoardRouting, EachGrowthOfACalculationFailingAtK) {
  const uint32_t kept = route({seed(2)}, 261);   // the database holds one route, capacity 8
  std::vector<uint32_t> targets;
  for (uint32_t id = 198; id < 213; ++id) targets.push_back(id);   // 179 drives each directly
  const uint64_t blocks = host::liveKernelBlocks();
  const int64_t expected[] = {
      -52000,   // the arena's first block: slots and routes
      -52019,   // its second block: the seventh route's segment array
      -52000,   // the output array
      -52000,   // the database's array, 8 to 12 entries
      -52000,   // and 12 to 18
  };
  for (uint64_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k);
    host::armFault(host::fault::kMalloc, k, 1);
    Calculation c = calculate({seed(179)}, targets);
    host::disarmAllFaults();
    EXPECT_EQ(c.code, expected[k]);
    EXPECT_FALSE(c.result);
    EXPECT_EQ(resources->database().size(), 1u);
    EXPECT_EQ(resources->getRouteState(kept), vqbrig::kRouteCalculated);
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
  }
  Calculation c = calculate({seed(179)}, targets);
  EXPECT_EQ(c.code, 0);
  ASSERT_EQ(c.records.size(), 15u);
  EXPECT_EQ(resources->database().size(), 16u);
}

}  // namespace
}  // namespace routingtest
