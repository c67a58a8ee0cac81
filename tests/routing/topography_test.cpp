// The compiled-in topography against closed forms of its rules: each edge's
// source list, destination, cost and register write decoded from its index,
// the terminal rows by id range, the group table, the in-edge layout.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "vqbrig/topography/zorvikTriggerRouting.h"

namespace {

using zorvikTriggerRouting::topInfo;

// A run of 32 consecutive destination terminals from id firstId. The register of a terminal is
// base + (id - firstId), so terminal 200 in k1024 has 1026. inEdges counts the edges into each
// terminal, its default edge included; cost and bit31 apply only to edges that are not default.
struct Block {
  uint32_t base, firstId, inEdges, cost;
  bool bit31;
};
// Destination blocks 1536, 1024, 768, 512 in the order lists visit them.
const Block k1536{1536, 230, 33, 68, false};
// The 82 in-edges are one default edge, 32 from edges 576-1599, 19 from 1600-3423, one from
// 3424-3455, one each from the lists of 262 and 263, 24 from 4224-6527 and 3 from 6528-6815.
const Block k1024{1024, 198, 82, 164, false};
const Block k768{768, 120, 49, 98, true};
const Block k512{512, 56, 49, 98, true};

// Terminal ids of group g.
std::vector<uint32_t> groupIds(uint32_t g) {
  // Groups 1 and 2 fit the formula of groups 3-18 in their first two ids, but their third ids, 120
  // and 121, lie outside its run 58-73.
  if (g == 1) return {2, 24, 120};
  if (g == 2) return {3, 25, 121};
  if (g <= 18) return {2 + g - 1, 24 + g - 1, 58 + g - 3};
  if (g <= 42) {
    const uint32_t n = g - 19;
    // Aliases come in runs of four that alternate between 264-275 and 276-287: n 0-3 gives
    // 264-267, n 4-7 gives 276-279, n 8-11 gives 268-271. Group 28 has n = 9, so ids 161 and 269.
    const uint32_t alias = n < 4 ? 264 + n : n < 8 ? 276 + n - 4 : n < 12 ? 268 + n - 8
                         : n < 16 ? 280 + n - 12 : n < 20 ? 272 + n - 16 : 284 + n - 20;
    std::vector<uint32_t> ids{152 + n, alias};
    if (g == 21) ids.push_back(198);
    if (g == 25) ids.push_back(199);
    if (g >= 35) ids.push_back(200 + g - 35);
    return ids;
  }
  if (g == 43) return {20, 208};
  return {21 + g - 44, 176 + g - 44};
}

// Member ids, at most one per group; where there is one, it is also the last id of groupIds(g).
// The topography stores members zero-based, so a comparison has to subtract 1.
std::vector<uint32_t> groupMembers(uint32_t g) {
  if (g == 1) return {120};
  if (g == 2) return {121};
  if (g <= 18) return {58 + g - 3};
  if (g == 21) return {198};
  if (g == 25) return {199};
  if (g >= 35 && g <= 42) return {200 + g - 35};
  if (g == 43) return {208};
  return {};
}

// Edges firstEdge to lastEdge, both included, cut into lists of length edges; n numbers the lists
// from 0. A list belongs to all the terminals carriers(n) returns, and its edges, unless default,
// write selector(n) << 8 | type.
struct ListRow {
  uint32_t firstEdge, lastEdge, length;
  std::vector<uint32_t> (*carriers)(uint32_t n);
  std::vector<Block> blocks;   // empty: one edge to terminal 198 + n
  uint32_t type;
  uint32_t (*selector)(uint32_t n);
  bool isDefault;
};

// The rows join without gaps from edge 0 to 6815, and length is 32 times the number of blocks, or
// 1 without blocks. A range must stay a whole number of lists: 4224-6527 is 2304 edges, 24 lists
// of 96 for groups 19-42.
const std::vector<ListRow>& listRows() {
  static const std::vector<ListRow> rows = {
      {0, 127, 128, [](uint32_t) { return std::vector<uint32_t>{1}; }, {k1536, k1024, k768, k512}, 0,
       [](uint32_t) { return 0u; }, true},
      {128, 575, 32, [](uint32_t n) { return std::vector<uint32_t>{42 + n}; }, {k1536}, 2,
       [](uint32_t n) { return 18 + n; }, false},
      {576, 1599, 32, [](uint32_t n) { return std::vector<uint32_t>{88 + n}; }, {k1024}, 3,
       [](uint32_t n) { return n; }, false},
      {1600, 3423, 96, [](uint32_t n) { return std::vector<uint32_t>{179 + n}; }, {k1024, k768, k512},
       4, [](uint32_t n) { return 27 + n; }, false},
      {3424, 3455, 1, [](uint32_t n) { return std::vector<uint32_t>{230 + n}; }, {}, 2,
       [](uint32_t) { return 0u; }, false},
      {3456, 3551, 96, [](uint32_t) { return std::vector<uint32_t>{262}; }, {k1024, k768, k512}, 0,
       [](uint32_t) { return 0u; }, false},
      {3552, 3647, 96, [](uint32_t) { return std::vector<uint32_t>{263}; }, {k1024, k768, k512}, 1,
       [](uint32_t) { return 0u; }, false},
      {3648, 4223, 32, [](uint32_t n) { return groupIds(1 + n); }, {k1536}, 2,
       [](uint32_t n) { return n; }, false},
      {4224, 6527, 96, [](uint32_t n) { return groupIds(19 + n); }, {k1024, k768, k512}, 4,
       [](uint32_t n) { return n; }, false},
      {6528, 6815, 96, [](uint32_t n) { return groupIds(44 + n); }, {k1024, k768, k512}, 4,
       [](uint32_t n) { return 24 + n; }, false},
  };
  return rows;
}

const Block& blockOfId(uint32_t id) {
  for (const Block* b : {&k512, &k768, &k1024, &k1536}) {
    if (id >= b->firstId && id < b->firstId + 32) return *b;
  }
  throw std::logic_error("not a destination");
}

TEST(Topography, CountsAndName) {
  EXPECT_STREQ(topInfo.name, "zorvikTriggerRouting");
  EXPECT_EQ(topInfo.terminalCount, 287u);
  // 32 destinations per block with 33, 82, 49 and 49 in-edges: 32 * 213 = 6816.
  EXPECT_EQ(topInfo.edgeCount, 6816u);
  EXPECT_EQ(topInfo.groupCount, 46u);
  EXPECT_EQ(topInfo.auxiliaryCount, 1u);
  EXPECT_EQ(topInfo.auxiliary[0].unused, 0u);
}

TEST(Topography, EveryEdgeFollowsItsSourceList) {
  uint32_t checked = 0;
  for (const ListRow& row : listRows()) {
    for (uint32_t e = row.firstEdge; e <= row.lastEdge; ++e, ++checked) {
      // Edge 1740 is 140 into the row at 1600, so n = 1 and position = 44. That is place 12 in the
      // second block, k768, giving destination 120 + 31 - 12 = 139, register 768 + 19 = 787 and,
      // with selector 28 and type 4, value 0x80001C04.
      const uint32_t n = (e - row.firstEdge) / row.length;
      const uint32_t position = (e - row.firstEdge) % row.length;
      const uint32_t destId = row.blocks.empty()
                                  ? 198 + n
                                  : row.blocks[position / 32].firstId + 31 - position % 32;
      const Block& block = blockOfId(destId);
      uint32_t value = row.isDefault ? 0 : (row.selector(n) << 8) | row.type;
      if (block.bit31 && !row.isDefault) value |= 0x80000000u;
      const vqbrig::Edge& edge = topInfo.edges[e];
      SCOPED_TRACE(testing::Message() << "edge " << e);
      // Ids start at 1, while destinations are stored as indices into terminals.
      EXPECT_EQ(edge.destination, destId - 1);
      EXPECT_EQ(edge.cost, row.isDefault ? 0 : block.cost);
      EXPECT_EQ(edge.isDefault, row.isDefault ? 1 : 0);
      EXPECT_EQ(edge.inverting, 0);
      EXPECT_EQ(edge.auxiliary, &topInfo.auxiliary[0]);
      EXPECT_EQ(edge.firstWrite, e);
      EXPECT_EQ(edge.writeCount, 1u);
      EXPECT_EQ(topInfo.writes[e].address, block.base + destId - block.firstId);
      EXPECT_EQ(topInfo.writes[e].value, value);
      // Terminals of one group share a single list instead of having copies: 2, 24 and 120 all
      // start at edge 3648 with 32 edges.
      for (uint32_t carrier : row.carriers(n)) {
        const vqbrig::Terminal& t = topInfo.terminals[carrier - 1];
        EXPECT_EQ(t.firstOutEdge, row.firstEdge + n * row.length) << "carrier " << carrier;
        EXPECT_EQ(t.outEdgeCount, row.length) << "carrier " << carrier;
      }
    }
  }
  EXPECT_EQ(checked, 6816u);
}

TEST(Topography, TerminalRowsById) {
  struct Row {
    uint32_t first, last, target, flags;
  };
  const Row rows[] = {{1, 1, 0, 4},     {2, 11, 0, 5},    {12, 19, 0, 1},   {20, 20, 0, 1},
                      {21, 23, 0, 1},   {24, 33, 1, 5},   {34, 41, 1, 1},   {42, 55, 1, 4},
                      {56, 57, 1, 4},   {58, 65, 1, 5},   {66, 73, 1, 1},   {74, 87, 1, 4},
                      {88, 119, 1, 4},  {120, 121, 1, 5}, {122, 151, 1, 4}, {152, 178, 1, 1},
                      {179, 197, 1, 4}, {198, 207, 1, 1}, {208, 208, 1, 1}, {209, 229, 1, 4},
                      {230, 261, 1, 0}, {262, 263, 1, 7}, {264, 275, 2, 1}, {276, 287, 3, 1}};
  // Exactly the ids that no row of listRows has as a carrier, so a change to the carriers must be
  // repeated here.
  std::set<uint32_t> noOutEdges{20, 56, 57, 208};
  for (uint32_t id = 74; id <= 87; ++id) noOutEdges.insert(id);
  for (uint32_t id = 122; id <= 151; ++id) noOutEdges.insert(id);
  for (uint32_t id = 209; id <= 229; ++id) noOutEdges.insert(id);
  uint32_t seen = 0;
  for (const Row& row : rows) {
    for (uint32_t id = row.first; id <= row.last; ++id, ++seen) {
      const vqbrig::Terminal& t = topInfo.terminals[id - 1];
      SCOPED_TRACE(testing::Message() << "terminal " << id);
      EXPECT_EQ(t.id, id);
      EXPECT_EQ(t.programmingTarget, row.target);
      EXPECT_EQ(t.flags, row.flags);
      if (noOutEdges.count(id) != 0) {
        EXPECT_EQ(t.outEdgeCount, 0u);
        // Terminals 20 and 208 form group 43, whose empty list falls between the last list of
        // group 42, ending at edge 6527, and the first of group 44, so they name 6528 as their
        // start. The others here have 0.
        EXPECT_EQ(t.firstOutEdge, id == 20 || id == 208 ? 6528u : 0u);
      } else {
        EXPECT_NE(t.outEdgeCount, 0u);
      }
    }
  }
  EXPECT_EQ(seen, 287u);
}

TEST(Topography, GroupsAndTheirMembers) {
  std::vector<uint32_t> groupById(288, 0);
  for (uint32_t g = 1; g <= 46; ++g) {
    SCOPED_TRACE(testing::Message() << "group " << g);
    for (uint32_t id : groupIds(g)) groupById[id] = g;
    const vqbrig::TerminalGroup& group = topInfo.groups[g - 1];
    const std::vector<uint32_t> members = groupMembers(g);
    // Stops on a mismatch, since the loop below indexes the stored members by the expected size.
    ASSERT_EQ(group.memberCount, members.size());
    EXPECT_EQ(group.members == nullptr, members.empty());
    for (size_t m = 0; m < members.size(); ++m) EXPECT_EQ(group.members[m], members[m] - 1);
    EXPECT_EQ(group.kind, g == 43 ? 1u : 2u);
    EXPECT_EQ(group.unused, 0u);
  }
  for (uint32_t id = 1; id <= 287; ++id) {
    EXPECT_EQ(topInfo.terminals[id - 1].group, groupById[id]) << "terminal " << id;
  }
}

TEST(Topography, InEdgeListsAscendingByDestination) {
  // Lists in ascending destination id: blocks 512, 768, 1024, 1536.
  uint32_t position = 0;
  for (const Block* b : {&k512, &k768, &k1024, &k1536}) {
    for (uint32_t k = 0; k < 32; ++k) {
      const uint32_t id = b->firstId + k;
      const vqbrig::Terminal& t = topInfo.terminals[id - 1];
      SCOPED_TRACE(testing::Message() << "terminal " << id);
      EXPECT_EQ(t.firstInEdge, position);
      ASSERT_EQ(t.inEdgeCount, b->inEdges);
      // The default edge of terminal 1 comes first: edges 0-127 run 261 down to 56.
      const uint32_t defaultEdge = id >= 230 ? 261 - id : id >= 198 ? 32 + 229 - id
                                 : id >= 120 ? 64 + 151 - id : 96 + 87 - id;
      EXPECT_EQ(topInfo.inEdges[position], defaultEdge);
      for (uint32_t p = 0; p < t.inEdgeCount; ++p) {
        const uint32_t e = topInfo.inEdges[position + p];
        EXPECT_EQ(topInfo.edges[e].destination, id - 1);
        EXPECT_EQ(topInfo.edges[e].cost, p == 0 ? 0 : b->cost);
        // Strict order also rules out duplicates. It holds from p = 1 because default edges are
        // below 128 and the others are not.
        if (p > 0) {
          EXPECT_LT(topInfo.inEdges[position + p - 1], e);
        }
      }
      position += b->inEdges;
    }
  }
  EXPECT_EQ(position, 6816u);
  // Terminals that cannot be driven name the next list's start.
  EXPECT_EQ(topInfo.terminals[1 - 1].firstInEdge, 0u);
  EXPECT_EQ(topInfo.terminals[55 - 1].firstInEdge, 0u);
  // Terminal 88 comes after the 512 block, whose 32 lists of 49 end at 1568. Terminal 197 comes
  // after the 768 block too, at 3136, and 262 after all four.
  EXPECT_EQ(topInfo.terminals[88 - 1].firstInEdge, 1568u);
  EXPECT_EQ(topInfo.terminals[197 - 1].firstInEdge, 3136u);
  EXPECT_EQ(topInfo.terminals[262 - 1].firstInEdge, 6816u);
  EXPECT_EQ(topInfo.terminals[287 - 1].firstInEdge, 6816u);
  // Edge 1695 is the last of terminal 179's list, 1600 + 95, and leads to terminal 56.
  EXPECT_EQ(topInfo.inEdges[1], 1695u);
}

}  // namespace
