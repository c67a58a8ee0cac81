// The "zorvikTriggerRouting" tables, built at compile time from the rules
// that describe the board's routing matrix: which terminals are names of one
// signal (groups), which terminals a matrix register drives (destination
// blocks), and which source code each out-edge list writes. Nothing runs at
// load; the static_asserts below pin the layout the route search relies on.
#include "vqbrig/topography/zorvikTriggerRouting.h"

namespace zorvikTriggerRouting {
namespace {

using vqbrig::AuxiliaryRecord;
using vqbrig::Edge;
using vqbrig::RegisterWrite;
using vqbrig::Terminal;
using vqbrig::TerminalGroup;

constexpr uint32_t kBit31 = 0x80000000u;

// Destination blocks, in in-edge index order; a block's terminal k is
// programmed at register base + k.
struct DestinationBlock {
  uint32_t base;
  uint32_t firstId;
  // Must equal the number of lists that reach each terminal of the block. For block 512 that is 1
  // default list, 19 from terminals 179 to 197, 2 from 262 and 263, 24 from groups 19 to 42 and 3
  // from groups 44 to 46, which makes 49.
  uint32_t inEdges;
  uint32_t cost;      // of its non-default in-edges
  bool groupLine;     // bit 31 switches the line on
};
// Rows must stay in ascending firstId order, because buildInEdgeIndex() lays out the in-edge lists
// row by row. Each row covers 32 consecutive ids, so the first is 56 to 87.
constexpr DestinationBlock kBlocks[4] = {
    {512, 56, 49, 98, true},
    {768, 120, 49, 98, true},
    {1024, 198, 82, 164, false},
    {1536, 230, 33, 68, false},
};
// Bit b stands for kBlocks[b]; buildEdges() tests the masks with the same index.
constexpr uint32_t kBlock512 = 1u << 0, kBlock768 = 1u << 1, kBlock1024 = 1u << 2,
                   kBlock1536 = 1u << 3;
constexpr uint32_t kGroupBlocks = kBlock1024 | kBlock768 | kBlock512;
// Lists visit the blocks 1536, 1024, 768, 512 in that order.
constexpr uint32_t kVisitOrder[4] = {3, 2, 1, 0};

// Returns the row of kBlocks, or -1 for a terminal no register drives. addEdge() uses the result
// as an index unchecked; during constant evaluation a -1 there is a compile error, so a list with
// a wrong destination does not build.
constexpr int blockOf(uint32_t id) {
  for (int b = 0; b < 4; ++b) {
    if (id >= kBlocks[b].firstId && id < kBlocks[b].firstId + 32) return b;
  }
  return -1;
}

// Terminal ids of each group (up to four) and its drivable members.
struct GroupSpec {
  uint32_t ids[4];
  uint32_t idCount;
  uint32_t member;  // 0: none
};

// Gives the id from 264 to 287 that belongs to group 19 + n. Runs of four alternate between the
// ids from 264 and those from 276: n = 3 gives 267, n = 4 gives 276, n = 8 gives 268. Each of the
// 24 ids is used once.
constexpr uint32_t aliasOfGroup19(uint32_t n) {
  return n < 4 ? 264 + n : n < 8 ? 276 + n - 4 : n < 12 ? 268 + n - 8
       : n < 16 ? 280 + n - 12 : n < 20 ? 272 + n - 16 : 284 + n - 20;
}

// The driven terminal of group 19 + n, or 0 when it has none. Ten of the 24 groups have one: n = 2
// and 6 take 198 and 199, and n = 16 to 23 take 200 to 207.
constexpr uint32_t memberOfGroup19(uint32_t n) {
  return n == 2 ? 198 : n == 6 ? 199 : n >= 16 ? 200 + n - 16 : 0;
}

struct GroupSpecs {
  GroupSpec g[kGroupCount];
};
// Entry g describes group g + 1, as group numbers are 1-based. Unused id slots hold 0 and lie
// beyond idCount, so they are not compared.
constexpr GroupSpecs buildGroupSpecs() {
  GroupSpecs s{};
  s.g[0] = {{2, 24, 120, 0}, 3, 120};
  s.g[1] = {{3, 25, 121, 0}, 3, 121};
  // Group 3 gets terminals 4, 26 and 58, group 18 gets 19, 41 and 73; the last of each three is
  // the driven one.
  for (uint32_t g = 3; g <= 18; ++g) s.g[g - 1] = {{g + 1, g + 23, g + 55, 0}, 3, g + 55};
  for (uint32_t n = 0; n < 24; ++n) {
    const uint32_t m = memberOfGroup19(n);
    // For n = 17 this is group 36 with terminals 169, 273 and 201. For n = 5 there is no driven
    // terminal, so group 24 has just 157 and 277.
    s.g[18 + n] = {{152 + n, aliasOfGroup19(n), m, 0}, m != 0 ? 3u : 2u, m};
  }
  s.g[42] = {{20, 208, 0, 0}, 2, 208};
  for (uint32_t n = 0; n < 3; ++n) s.g[43 + n] = {{21 + n, 176 + n, 0, 0}, 2, 0};
  return s;
}
constexpr GroupSpecs kGroupSpecs = buildGroupSpecs();

// Returns the 1-based group number, or 0 for a terminal in no group. The first match wins, so an
// id must not be listed in two groups.
constexpr uint32_t groupOf(uint32_t id) {
  for (uint32_t g = 0; g < kGroupCount; ++g) {
    for (uint32_t i = 0; i < kGroupSpecs.g[g].idCount; ++i) {
      if (kGroupSpecs.g[g].ids[i] == id) return g + 1;
    }
  }
  return 0;
}

// Programming target and flags by id range.
struct TerminalRow {
  uint32_t firstId, lastId, target, flags;
};
// The ranges are inclusive and cover 1 to 287 without gap or overlap. Flags are the kTerminal
// bits, so 5 is restricted plus sticky. Terminals 230 to 261 have none set, which lets a route
// pass through them, as from group 1 over 261 to 229.
constexpr TerminalRow kTerminalRows[] = {
    {1, 1, 0, 4},       {2, 11, 0, 5},      {12, 19, 0, 1},     {20, 20, 0, 1},
    {21, 23, 0, 1},     {24, 33, 1, 5},     {34, 41, 1, 1},     {42, 55, 1, 4},
    {56, 57, 1, 4},     {58, 65, 1, 5},     {66, 73, 1, 1},     {74, 87, 1, 4},
    {88, 119, 1, 4},    {120, 121, 1, 5},   {122, 151, 1, 4},   {152, 178, 1, 1},
    {179, 197, 1, 4},   {198, 207, 1, 1},   {208, 208, 1, 1},   {209, 229, 1, 4},
    {230, 261, 1, 0},   {262, 263, 1, 7},   {264, 275, 2, 1},   {276, 287, 3, 1},
};

// Out-edge lists in ascending edge index. A list is carried either by one
// terminal or by every terminal of one group.
struct SourceList {
  // Exactly one of carrierId and carrierGroup is nonzero. Likewise a list has either a block mask
  // or a single destination.
  uint32_t carrierId;     // 0: the group below carries it
  uint32_t carrierGroup;
  uint32_t blocks;        // destination blocks, or 0 for the single destination
  uint32_t singleDestination;
  uint32_t type, selector;
  bool isDefault;
};
constexpr uint32_t kListCount = 1 + 14 + 32 + 19 + 32 + 2 + 18 + 24 + 3;
struct SourceLists {
  SourceList l[kListCount];
};
// The order of the lists fixes the edge indices, and the static_asserts below depend on it. The
// default list has to stay first: its edges get the lowest indices, which puts the default edge at
// the head of each in-edge list.
constexpr SourceLists buildSourceLists() {
  SourceLists s{};
  uint32_t i = 0;
  s.l[i++] = {1, 0, kBlock1536 | kGroupBlocks, 0, 0, 0, true};
  for (uint32_t n = 0; n < 14; ++n) s.l[i++] = {42 + n, 0, kBlock1536, 0, 2, 18 + n, false};
  for (uint32_t n = 0; n < 32; ++n) s.l[i++] = {88 + n, 0, kBlock1024, 0, 3, n, false};
  // Selectors of type 4 are shared out without overlap: 0 to 23 for groups 19 to 42, 24 to 26 for
  // groups 44 to 46, and 27 to 45 here.
  for (uint32_t n = 0; n < 19; ++n) s.l[i++] = {179 + n, 0, kGroupBlocks, 0, 4, 27 + n, false};
  // Terminal 230 + n drives only 198 + n, so these 32 lists hold one edge each and link block 1536
  // to block 1024.
  for (uint32_t n = 0; n < 32; ++n) s.l[i++] = {230 + n, 0, 0, 198 + n, 2, 0, false};
  s.l[i++] = {262, 0, kGroupBlocks, 0, 0, 0, false};
  s.l[i++] = {263, 0, kGroupBlocks, 0, 1, 0, false};
  // Type 2 selectors 0 to 17 belong to these groups; terminals 42 to 55 continue with 18 to 31.
  for (uint32_t n = 0; n < 18; ++n) s.l[i++] = {0, 1 + n, kBlock1536, 0, 2, n, false};
  for (uint32_t n = 0; n < 24; ++n) s.l[i++] = {0, 19 + n, kGroupBlocks, 0, 4, n, false};
  for (uint32_t n = 0; n < 3; ++n) s.l[i++] = {0, 44 + n, kGroupBlocks, 0, 4, 24 + n, false};
  return s;
}
constexpr SourceLists kSourceLists = buildSourceLists();

constexpr AuxiliaryRecord kAuxiliary[1] = {{0}};

struct EdgeTables {
  Edge edges[kEdgeCount];
  RegisterWrite writes[kEdgeCount];
  uint32_t listFirst[kListCount];
  uint32_t listCount[kListCount];
};

// Appends one edge and its single register write under the same index `e`, then advances `e`.
// Destinations are stored as indices, so id 261 becomes 260.
constexpr void addEdge(EdgeTables& t, uint32_t& e, const SourceList& list, uint32_t destId) {
  const DestinationBlock& block = kBlocks[blockOf(destId)];
  // The selector sits above the type in bits 8 and up. Terminal 179 has selector 27 and type 4,
  // which gives 0x1B04, and 0x80001B04 on a block with a group line. A default edge writes plain
  // 0, leaving bit 31 clear.
  uint32_t value = list.isDefault ? 0 : (list.selector << 8) | list.type;
  if (block.groupLine && !list.isDefault) value |= kBit31;
  t.edges[e] = Edge{list.isDefault ? 0 : block.cost, destId - 1, &kAuxiliary[0], 0, e, 1, 0,
                    static_cast<uint8_t>(list.isDefault ? 1 : 0)};
  t.writes[e] = RegisterWrite{block.base + (destId - block.firstId), value};
  ++e;
}

// Emits the lists one after another, so the out-edges of a carrier are contiguous and a start and
// a count describe them.
constexpr EdgeTables buildEdges() {
  EdgeTables t{};
  uint32_t e = 0;
  for (uint32_t i = 0; i < kListCount; ++i) {
    const SourceList& list = kSourceLists.l[i];
    t.listFirst[i] = e;
    if (list.blocks == 0) {
      addEdge(t, e, list, list.singleDestination);
    }
    for (uint32_t v = 0; v < 4; ++v) {
      const uint32_t b = kVisitOrder[v];
      if ((list.blocks & (1u << b)) == 0) continue;
      // Destinations run downwards within a block. The default list therefore starts with edge 0
      // to terminal 261, reaches 229 at edge 32, and ends with edge 127 to terminal 56.
      for (uint32_t k = 32; k-- > 0;) addEdge(t, e, list, kBlocks[b].firstId + k);
    }
    t.listCount[i] = e - t.listFirst[i];
  }
  return t;
}
constexpr EdgeTables kEdgeTables = buildEdges();

struct InEdgeIndex {
  uint32_t entries[kEdgeCount];
  uint32_t first[kTerminalCount];
  uint32_t count[kTerminalCount];
};
// Works like a counting sort: list starts are laid out from the block table, then each edge is
// dropped into the next free slot of its destination.
constexpr InEdgeIndex buildInEdgeIndex() {
  InEdgeIndex x{};
  // Lists run in ascending destination id, block by block.
  uint32_t position = 0;
  for (uint32_t b = 0; b < 4; ++b) {
    for (uint32_t k = 0; k < 32; ++k) {
      const uint32_t index = kBlocks[b].firstId + k - 1;
      x.first[index] = position;
      x.count[index] = kBlocks[b].inEdges;
      position += kBlocks[b].inEdges;
    }
  }
  uint32_t fill[kTerminalCount] = {};
  // Visiting edges in ascending index keeps each list ascending. `fill` is not checked against the
  // count, so a wrong inEdges value would spill into a neighbouring list; inEdgeListsExact()
  // rejects that.
  for (uint32_t e = 0; e < kEdgeCount; ++e) {
    const uint32_t d = kEdgeTables.edges[e].destination;
    x.entries[x.first[d] + fill[d]++] = e;
  }
  // A terminal without in-edges points at the next non-empty list.
  uint32_t next = kEdgeCount;
  // Going backwards, `next` holds the start of the nearest list above. Terminal 88 gets 1568, the
  // start of terminal 120's list, and 262 to 287 get kEdgeCount, which is no valid position.
  for (uint32_t i = kTerminalCount; i-- > 0;) {
    if (x.count[i] == 0) {
      x.first[i] = next;
    } else {
      next = x.first[i];
    }
  }
  return x;
}
constexpr InEdgeIndex kInEdgeIndex = buildInEdgeIndex();

struct MemberTable {
  uint32_t members[29];
  uint32_t first[kGroupCount];
  uint32_t count[kGroupCount];
};
// Stores terminal indices, not ids. A group without a member takes no slot and has count 0. No
// group gets more than one, so anyGroupOfSeveral_ stays false for this topography.
constexpr MemberTable buildMembers() {
  MemberTable m{};
  uint32_t n = 0;
  for (uint32_t g = 0; g < kGroupCount; ++g) {
    m.first[g] = n;
    if (kGroupSpecs.g[g].member != 0) m.members[n++] = kGroupSpecs.g[g].member - 1;
    m.count[g] = n - m.first[g];
  }
  return m;
}
constexpr MemberTable kMembers = buildMembers();

struct GroupTable {
  TerminalGroup g[kGroupCount];
};
// Member pointers refer into kMembers, which has static storage, so they remain valid in the
// finished table. An empty group gets a null pointer rather than the next group's entry.
constexpr GroupTable buildGroups() {
  GroupTable t{};
  for (uint32_t g = 0; g < kGroupCount; ++g) {
    t.g[g] = TerminalGroup{kMembers.count[g] != 0 ? &kMembers.members[kMembers.first[g]] : nullptr,
                           0, kMembers.count[g], g == 42 ? 1u : 2u};
  }
  return t;
}
constexpr GroupTable kGroups = buildGroups();

struct TerminalTable {
  Terminal t[kTerminalCount];
};
constexpr TerminalTable buildTerminals() {
  TerminalTable t{};
  for (uint32_t id = 1; id <= kTerminalCount; ++id) {
    Terminal& r = t.t[id - 1];
    r.id = id;
    for (const TerminalRow& row : kTerminalRows) {
      if (id >= row.firstId && id <= row.lastId) {
        r.programmingTarget = row.target;
        r.flags = row.flags;
      }
    }
    r.group = groupOf(id);
    r.firstInEdge = kInEdgeIndex.first[id - 1];
    r.inEdgeCount = kInEdgeIndex.count[id - 1];
    for (uint32_t i = 0; i < kListCount; ++i) {
      const SourceList& list = kSourceLists.l[i];
      // The group must be known by now, as the second test compares it. Group lists have numbers
      // from 1 up, so a terminal in no group does not match them. No terminal matches two lists;
      // otherwise the later one would overwrite the earlier.
      if (list.carrierId == id || (list.carrierId == 0 && list.carrierGroup == r.group)) {
        r.firstOutEdge = kEdgeTables.listFirst[i];
        r.outEdgeCount = kEdgeTables.listCount[i];
      }
    }
  }
  // The group without out-edges still names the start of its neighbours' lists.
  t.t[20 - 1].firstOutEdge = 6528;
  // Both terminals of group 43 need the same value, or groupTerminalsShareOutEdges() fails. 6528
  // is where the edges of group 44 begin, and the count of 0 keeps them from being read as this
  // group's.
  t.t[208 - 1].firstOutEdge = 6528;
  return t;
}
constexpr TerminalTable kTerminals = buildTerminals();

// --- Counts, positions and telling rows -----------------------------------
static_assert(kListCount == 145);
// Pins the total to the size of the array; a surplus member would already fail as an out-of-range
// write during constant evaluation.
static_assert(kMembers.first[kGroupCount - 1] + kMembers.count[kGroupCount - 1] == 29);
// Starts follow from the list sizes: 128 default edges, then 14 lists of 32 bring list 15 to 576,
// and 32 more of 32 bring list 47 to 1600.
static_assert(kEdgeTables.listFirst[1] == 128 && kEdgeTables.listFirst[15] == 576 &&
              kEdgeTables.listFirst[47] == 1600 && kEdgeTables.listFirst[66] == 3424 &&
              kEdgeTables.listFirst[98] == 3456 && kEdgeTables.listFirst[99] == 3552 &&
              kEdgeTables.listFirst[100] == 3648 && kEdgeTables.listFirst[118] == 4224 &&
              kEdgeTables.listFirst[142] == 6528 &&
              kEdgeTables.listFirst[144] + kEdgeTables.listCount[144] == kEdgeCount);
// Starts follow from the block table: terminal 87 is the 32nd of its block, so 31 * 49 = 1519, and
// 229 starts at 3136 + 31 * 82 = 5678.
static_assert(kInEdgeIndex.first[56 - 1] == 0 && kInEdgeIndex.first[87 - 1] == 1519 &&
              kInEdgeIndex.first[120 - 1] == 1568 && kInEdgeIndex.first[198 - 1] == 3136 &&
              kInEdgeIndex.first[229 - 1] == 5678 && kInEdgeIndex.first[230 - 1] == 5760 &&
              kInEdgeIndex.first[261 - 1] == 6783);
// Edge 0: terminal 1 to terminal 261, cost 0, value 0 at 1567.
static_assert(kEdgeTables.edges[0].destination == 261 - 1 && kEdgeTables.edges[0].cost == 0 &&
              kEdgeTables.edges[0].isDefault == 1 && kEdgeTables.writes[0].address == 1567 &&
              kEdgeTables.writes[0].value == 0);
// Edge 3648: group 1 to terminal 261, cost 68, value 2 at 1567.
static_assert(kEdgeTables.edges[3648].destination == 261 - 1 &&
              kEdgeTables.edges[3648].cost == 68 && kEdgeTables.writes[3648].address == 1567 &&
              kEdgeTables.writes[3648].value == 2);
// Terminal 56's in-edges start with the default edge 127, then edge 1695 of terminal 179.
static_assert(kInEdgeIndex.entries[0] == 127 && kInEdgeIndex.entries[1] == 1695 &&
              kEdgeTables.writes[1695].value == 0x80001B04u &&
              kTerminals.t[179 - 1].firstOutEdge <= 1695 &&
              1695 < kTerminals.t[179 - 1].firstOutEdge + kTerminals.t[179 - 1].outEdgeCount);
// Out-edge fields of the terminals the rules name.
static_assert(kTerminals.t[1 - 1].firstOutEdge == 0 && kTerminals.t[1 - 1].outEdgeCount == 128);
static_assert(kTerminals.t[2 - 1].firstOutEdge == 3648 && kTerminals.t[24 - 1].firstOutEdge == 3648 &&
              kTerminals.t[120 - 1].firstOutEdge == 3648 && kTerminals.t[120 - 1].outEdgeCount == 32);
// Terminal 198 is in group 21, the third of the lists that start at 4224 and hold 96 edges each.
static_assert(kTerminals.t[198 - 1].firstOutEdge == 4224 + 2 * 96 &&
              kTerminals.t[198 - 1].outEdgeCount == 96);
static_assert(kTerminals.t[230 - 1].firstOutEdge == 3424 && kTerminals.t[230 - 1].outEdgeCount == 1 &&
              kTerminals.t[261 - 1].firstOutEdge == 3455);
static_assert(kTerminals.t[20 - 1].firstOutEdge == 6528 && kTerminals.t[20 - 1].outEdgeCount == 0 &&
              kTerminals.t[208 - 1].firstOutEdge == 6528 && kTerminals.t[208 - 1].outEdgeCount == 0);
static_assert(kTerminals.t[56 - 1].outEdgeCount == 0 && kTerminals.t[56 - 1].firstOutEdge == 0 &&
              kTerminals.t[151 - 1].outEdgeCount == 0 && kTerminals.t[229 - 1].outEdgeCount == 0);
static_assert(kTerminals.t[42 - 1].firstInEdge == 0 && kTerminals.t[88 - 1].firstInEdge == 1568 &&
              kTerminals.t[152 - 1].firstInEdge == 3136 && kTerminals.t[287 - 1].firstInEdge == 6816);
static_assert(kGroups.g[0].memberCount == 1 && kGroups.g[0].members[0] == 120 - 1 &&
              kGroups.g[18].memberCount == 0 && kGroups.g[18].members == nullptr &&
              kGroups.g[42].kind == 1 && kGroups.g[43].kind == 2);

// --- Invariants ----------------------------------------------------------
constexpr bool idsDense() {
  for (uint32_t i = 0; i < kTerminalCount; ++i) {
    if (kTerminals.t[i].id != i + 1) return false;
  }
  return true;
}
static_assert(idsDense());

// Proves that each edge appears exactly once, in the list of the terminal it ends at, and that
// lists ascend strictly.
constexpr bool inEdgeListsExact() {
  uint32_t seen[kEdgeCount] = {};
  for (uint32_t i = 0; i < kTerminalCount; ++i) {
    const Terminal& t = kTerminals.t[i];
    for (uint32_t p = 0; p < t.inEdgeCount; ++p) {
      const uint32_t e = kInEdgeIndex.entries[t.firstInEdge + p];
      if (kEdgeTables.edges[e].destination != i) return false;
      if (p > 0 && kInEdgeIndex.entries[t.firstInEdge + p - 1] >= e) return false;
      ++seen[e];
    }
  }
  for (uint32_t e = 0; e < kEdgeCount; ++e) {
    if (seen[e] != 1) return false;
  }
  return true;
}
static_assert(inEdgeListsExact());

// Since the default edge leads each list, both modes of resetTerminal() pick the same edge here,
// and no group member is held back as a primary.
constexpr bool oneDefaultFirst() {
  for (const Terminal& t : kTerminals.t) {
    if (t.inEdgeCount == 0) continue;
    uint32_t defaults = 0;
    for (uint32_t p = 0; p < t.inEdgeCount; ++p) {
      defaults += kEdgeTables.edges[kInEdgeIndex.entries[t.firstInEdge + p]].isDefault;
    }
    if (defaults != 1 || kEdgeTables.edges[kInEdgeIndex.entries[t.firstInEdge]].isDefault != 1)
      return false;
  }
  return true;
}
static_assert(oneDefaultFirst());

// The compile-time twin of the test behind drivableAreMembers_. Terminal 198, for example, has
// in-edges and group 21, so index 197 must be in that group's list.
constexpr bool drivableGroupTerminalsAreMembers() {
  for (uint32_t i = 0; i < kTerminalCount; ++i) {
    const Terminal& t = kTerminals.t[i];
    if (t.inEdgeCount == 0 || t.group == 0) continue;
    const TerminalGroup& g = kGroups.g[t.group - 1];
    bool found = false;
    for (uint32_t m = 0; m < g.memberCount; ++m) found = found || g.members[m] == i;
    if (!found) return false;
  }
  return true;
}
static_assert(drivableGroupTerminalsAreMembers());

// Edge e owns write e and nothing else, so programming one edge never replays the write entry of
// another.
constexpr bool writesContiguousAndUnshared() {
  for (uint32_t e = 0; e < kEdgeCount; ++e) {
    if (kEdgeTables.edges[e].firstWrite != e || kEdgeTables.edges[e].writeCount != 1) return false;
  }
  return true;
}
static_assert(writesContiguousAndUnshared());

// The terminals of a group are names of one signal, so they must lead to the same edges. A
// reservation on such an edge is then seen by anyOutEdgeReserved() from whichever of them is
// asked.
constexpr bool groupTerminalsShareOutEdges() {
  for (const Terminal& a : kTerminals.t) {
    for (const Terminal& b : kTerminals.t) {
      if (a.group != 0 && a.group == b.group &&
          (a.firstOutEdge != b.firstOutEdge || a.outEdgeCount != b.outEdgeCount))
        return false;
    }
  }
  return true;
}
static_assert(groupTerminalsShareOutEdges());

constexpr char kName[] = "zorvikTriggerRouting";

}  // namespace

// Values are matched to the fields of TopInfo by position. The four counts at the end share one
// type, so swapping two of them would still compile.
const vqbrig::TopInfo topInfo = {
    kName,
    kTerminals.t,
    kEdgeTables.edges,
    kGroups.g,
    kEdgeTables.writes,
    kAuxiliary,
    kInEdgeIndex.entries,
    kTerminalCount,
    kEdgeCount,
    kGroupCount,
    1,
};

}  // namespace zorvikTriggerRouting
