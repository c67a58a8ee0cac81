// Subsystem discovery through the register port against the board's
// directory model: the tree, lookups, version checks, every directory
// fault and every allocation failing once, all on simulated time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/debugger.h"
#include "host/faults.h"
#include "host/instructionDirectory.h"
#include "host/memory.h"
#include "host/time.h"
#include "host/violations.h"
#include "registerPortRig.h"
#include "vqifw/DebugPrinter.h"
#include "vqifw/SubsystemMap.h"
#include "vqregport/RegisterPort.h"

namespace {

using host::DirectoryEntry;
using host::DirectoryGroup;
using nVQKORAS100::tStatus;
using vqifw::Context;
using vqifw::ContextInterface;
using vqifw::ContextVector;
using vqifw::SubsystemMap;

// Codes with the top bit set come back from getCode() as negative numbers, so the constant goes
// through int32_t before widening: 0xbffa8185 becomes -1074101883. Widened directly it would be
// 3220865413 and match no status.
constexpr int64_t code(uint32_t c) { return static_cast<int32_t>(c); }

// Plain copy of what one context reports. Children are held as indices rather than pointers, so a
// whole tree can be written out as a literal and compared with the defaulted operator==.
struct Node {
  uint16_t uid;
  uint8_t instance;
  uint8_t subsystem;
  uint64_t baseOffset;
  uint16_t version, oldest;
  std::vector<uint64_t> children;   // indices in tree order
  bool operator==(const Node&) const = default;
};

// Walks the map by index, so position in the result equals position in the map, and translates
// child pointers back to positions with indexOf. The result stays usable after the map is
// destroyed.
std::vector<Node> treeOf(SubsystemMap& map) {
  std::vector<Node> out;
  for (uint32_t i = 0; i < map.getContextCount(); ++i) {
    tStatus s;
    // The pointer is used without a null check because i stays below getContextCount(); an index
    // past the tree would return null.
    Context* c = map.getContext(i, s);
    const uint64_t info = c->getInfo(s);
    // Unpacks the info word: uid in bits 0-15, instance in 16-23, version in 32-47, oldest
    // compatible version in 48-63; the casts drop the higher bits. For 0x0003000500010899 that
    // gives uid 2201, instance 1, version 5, oldest 3. Subsystem and base offset are not in the
    // word, so they start at 0 and are filled in below.
    Node n{static_cast<uint16_t>(info), static_cast<uint8_t>(info >> 16), 0, 0,
           static_cast<uint16_t>(info >> 32), static_cast<uint16_t>(info >> 48), {}};
    EXPECT_EQ((info >> 24) & 0xFF, 0u);
    c->getSubsystemAndOffset(&n.subsystem, &n.baseOffset, s);
    ContextVector kids;
    c->getChildren(kids, s);
    for (ContextInterface* k : kids) n.children.push_back(map.indexOf(k, s));
    EXPECT_EQ(s.getCode(), 0);
    out.push_back(n);
  }
  return out;
}

// Owns one simulated directory and a port onto it. Declaration order matters: rig is built from a
// reference to space, and the port from rig.accessor, so space must come first. The destructor
// body deletes the port while rig and space still exist. A SubsystemMap declared after a Discovery
// is destroyed before it, which keeps the port valid for the map's whole life.
struct Discovery {
  explicit Discovery(std::vector<DirectoryGroup> groups = host::FpgaInstructionSpace::boardDirectory())
      : space(std::move(groups)) {
    tStatus s;
    port = new vqregport::RegisterPort(&rig.accessor, s);
    EXPECT_EQ(s.getCode(), 0);
  }
  ~Discovery() { delete port; }
  host::FpgaInstructionSpace space;
  vqtest::RegisterPortRig rig{space};
  vqregport::RegisterPort* port = nullptr;
};

// Leak check around the tests of this fixture. The count is taken when the fixture is built and
// compared in TearDown, which runs after the test body's locals are gone, so a map or Discovery
// created in the body has to be destroyed by then.
struct DiscoveryTest : testing::Test {
  host::SimulatedTime sim;
  uint64_t blocksBefore = host::liveKernelBlocks();
  void TearDown() override { EXPECT_EQ(host::liveKernelBlocks(), blocksBefore); }
};

// The board's directory as a tree: the first entry of subsystem 1 (the
// generation group) adopts the other top-level entries.
const std::vector<Node> kBoardTree = {
    {2200, 0, 1, 0x0, 4, 1, {1, 3, 5, 6, 11}},
    {2201, 0, 1, 0x10000, 5, 3, {2}},
    {2203, 0, 1, 0x18000, 2, 1, {}},
    {2201, 1, 1, 0x20000, 5, 3, {4}},
    {2203, 1, 1, 0x28000, 2, 1, {}},
    {101, 0, 1, 0x40000, 9, 6, {}},
    {700, 0, 2, 0x0, 3, 1, {7, 8, 9, 10}},
    {108, 0, 2, 0x1000, 2, 1, {}},
    {702, 0, 2, 0x2000, 1, 1, {}},
    {701, 0, 2, 0x3000, 1, 1, {}},
    {704, 0, 2, 0x4000, 2, 2, {}},
    {103, 0, 3, 0x0, 1, 1, {}},
};

// Runs discovery on the default directory and checks the tree, the raw info words and address
// translation. One closing write is expected for one map.
TEST_F(DiscoveryTest, TheBoardsDirectoryAsATree) {
  Discovery d;
  tStatus status;
  SubsystemMap map(d.port, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(treeOf(map), kBoardTree);
  EXPECT_EQ(d.space.closingWrites(), 1u);
  tStatus s;
  // 0x898 is uid 2200; above it come instance 0, version 4 and oldest 1, matching the first row of
  // kBoardTree.
  EXPECT_EQ(map.getContext(0, s)->getInfo(s), 0x0001000400000898ull);
  EXPECT_EQ(map.getContext(3, s)->getInfo(s), 0x0003000500010899ull);
  // Registers of a block are reached in its subsystem at its base offset.
  Context* channel = map.getContext(3, s);
  // Context 3 is uid 2201, instance 1, with base offset 0x20000, so register 0x24 becomes address
  // 0x20024 and register 0x8 becomes 0x20008.
  const vqifw::ReadInstruction r = channel->contextualizeRead(0x24, s);
  const vqifw::WriteInstruction w = channel->contextualizeWrite(0x8, 0x55, s);
  EXPECT_EQ(r.subsystem, 1);
  EXPECT_EQ(r.address, 0x20024u);
  EXPECT_EQ(w.subsystem, 1);
  EXPECT_EQ(w.address, 0x20008u);
  EXPECT_EQ(w.data, 0x55u);
  uint8_t sub = 0;
  // The offset pointer may be null when the caller wants just the subsystem.
  channel->getSubsystemAndOffset(&sub, nullptr, s);
  EXPECT_EQ(sub, 1);
  EXPECT_EQ(s.getCode(), 0);
}

// Pins the exact instruction order for a directory of one group with one entry: four header reads,
// group select, two reads, entry select, six reads and the closing write, 15 in all. An added,
// dropped or reordered access changes the log and fails here.
TEST_F(DiscoveryTest, DiscoveryInstructions) {
  Discovery d({{4, {{7, 1, 1, 2, 0, 0x123456789ull}}, {}}});
  d.rig.trace();
  tStatus status;
  SubsystemMap map(d.port, status);
  EXPECT_EQ(status.getCode(), 0);
  d.rig.take();
  using I = host::Instruction;
  auto rd = [](uint32_t a) { return I{0, a, 0, true, false}; };
  auto wr = [](uint32_t a, uint64_t v) { return I{0, a, v, false, true}; };
  EXPECT_EQ(d.rig.model.log(),
            (std::vector<I>{rd(0), rd(1), rd(2), rd(3), wr(4, 0), rd(5), rd(6), wr(7, 0), rd(8),
                            rd(9), rd(10), rd(11), rd(12), rd(13), wr(3, 0)}));
  ASSERT_EQ(map.getContextCount(), 1u);
  // The base offset needs 33 bits, so losing the upper part would show as 0x23456789.
  EXPECT_EQ(treeOf(map), (std::vector<Node>{{7, 2, 4, 0x123456789ull, 1, 1, {}}}));
}

// Checks how the flat entry lists and their child counts turn into a tree.
TEST_F(DiscoveryTest, TreeShapes) {
  struct Case {
    const char* what;
    std::vector<DirectoryGroup> groups;
    std::vector<Node> tree;
  };
  // Version, oldest version, instance and base offset are the same for all entries, so the cases
  // differ just in uid, child count and subsystem.
  const auto e = [](uint16_t uid, uint8_t children) {
    return DirectoryEntry{uid, 1, 1, 0, children, 0};
  };
  // Entries are in pre-order, and a child count says how many direct children follow. In the
  // adoption case entry 1 claims two: entry 2, which itself takes entry 3, and then entry 4. Entry
  // 5 is left at top level and is adopted by the first, giving {1, 3, 4}. Groups given as 3, 1, 2
  // are walked as 1, 2, 3, and an empty group contributes nothing, so the root then comes from the
  // next one.
  const Case cases[] = {
      {"one entry", {{0, {e(1, 0)}, {}}}, {{1, 0, 0, 0, 1, 1, {}}}},
      {"pre-order with adoption",
       {{0, {e(1, 2), e(2, 1), e(3, 0), e(4, 0), e(5, 0)}, {}}},
       {{1, 0, 0, 0, 1, 1, {1, 3, 4}},
        {2, 0, 0, 0, 1, 1, {2}},
        {3, 0, 0, 0, 1, 1, {}},
        {4, 0, 0, 0, 1, 1, {}},
        {5, 0, 0, 0, 1, 1, {}}}},
      {"groups by subsystem number",
       {{3, {e(30, 0)}, {}}, {1, {e(10, 0)}, {}}, {2, {e(20, 0)}, {}}},
       {{10, 0, 1, 0, 1, 1, {1, 2}}, {20, 0, 2, 0, 1, 1, {}}, {30, 0, 3, 0, 1, 1, {}}}},
      {"an empty group first", {{0, {}, {}}, {5, {e(1, 0), e(2, 0)}, {}}},
       {{1, 0, 5, 0, 1, 1, {1}}, {2, 0, 5, 0, 1, 1, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Discovery d(c.groups);
    tStatus status;
    SubsystemMap map(d.port, status);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(treeOf(map), c.tree);
  }
}

TEST_F(DiscoveryTest, Lookups) {
  // Two children with one (uid, instance): the first is found.
  Discovery d({{1,
                {{9, 1, 1, 0, 4, 0}, {5, 1, 1, 0, 0, 0x10}, {6, 1, 1, 0, 0, 0x20},
                 {5, 1, 1, 0, 0, 0x30}, {5, 1, 1, 1, 0, 0x40}},
                {}}});
  tStatus status;
  SubsystemMap map(d.port, status);
  ASSERT_EQ(status.getCode(), 0);
  Context* root = map.getContext(0, status);
  EXPECT_EQ(root->getChild(5, 0, status), map.getContext(1, status));
  EXPECT_EQ(root->getChild(5, 1, status), map.getContext(4, status));
  ContextVector v;
  // The lookup by uid ignores the instance and keeps tree order: contexts 1, 3 and 4.
  root->getChildrenByUid(5, v, status);
  EXPECT_EQ(std::vector<ContextInterface*>(v.begin(), v.end()),
            (std::vector<ContextInterface*>{map.getContext(1, status), map.getContext(3, status),
                                            map.getContext(4, status)}));
  // v still holds the three earlier matches, so this also checks that the lookup empties its
  // output. Finding nothing is no error here, unlike in getChild.
  root->getChildrenByUid(77, v, status);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(status.getCode(), 0);

  struct Failure {
    const char* what;
    int64_t expected;
    std::function<bool(tStatus&)> call;   // true when the result is null / 0
  };
  // 0 is also the valid index of the root, so a failed indexOf can be told apart by the status
  // alone. The tree has five contexts, 0 to 4, which makes 5 the first index past it.
  const Failure failures[] = {
      {"no such child", code(0xbffa8185), [&](tStatus& s) { return root->getChild(5, 2, s) == nullptr; }},
      {"no children at all", code(0xbffa8185),
       [&](tStatus& s) { return map.getContext(2, s)->getChild(5, 0, s) == nullptr; }},
      {"index past the tree", -52005, [&](tStatus& s) { return map.getContext(5, s) == nullptr; }},
      {"index of null", -52005, [&](tStatus& s) { return map.indexOf(nullptr, s) == 0; }},
      {"index of a foreign context", -52005,
       [&](tStatus& s) {
         Context other;
         return map.indexOf(&other, s) == 0;
       }},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    tStatus s;
    EXPECT_TRUE(f.call(s));
    EXPECT_EQ(s.getCode(), f.expected);
  }
}

// Versions are compared crosswise: the block is too old when its version is below the oldest the
// caller accepts, and the software is too old when the caller's version is below the block's
// oldest.
TEST_F(DiscoveryTest, CheckVersionInBothModesWithEveryPrecedence) {
  struct Case {
    const char* what;
    uint16_t blockVersion, blockOldest;
    uint16_t version, oldest;
    bool strict;
    int64_t expected;
    bool blockTooOld, softwareTooOld;
  };
  // Order of precedence: a caller pair whose version is below its own oldest gives -52005, then
  // the same flaw in the block's pair gives -52003, and the two too-old codes come last and in
  // strict mode alone. The flags are set whatever the code: block 2/3 against caller 1/9 returns
  // -52005, yet both flags are true since 2 < 9 and 1 < 3.
  const Case cases[] = {
      {"compatible", 4, 2, 4, 2, true, 0, false, false},
      {"block too old", 2, 1, 5, 3, true, code(0xbffa8186), true, false},
      {"software too old", 9, 6, 5, 3, true, code(0xbffa8187), false, true},
      {"software too old, not strict", 2, 2, 1, 1, false, 0, false, true},
      {"block inconsistent over block too old", 2, 3, 5, 4, true, -52003, true, false},
      {"block inconsistent over software too old", 4, 9, 5, 3, true, -52003, false, true},
      {"caller inconsistent over all", 2, 3, 1, 9, true, -52005, true, true},
      {"caller inconsistent, not strict", 5, 1, 1, 2, false, -52005, false, false},
      {"block inconsistent, not strict", 1, 2, 5, 1, false, -52003, false, false},
      {"too old, not strict: flags only", 2, 1, 5, 3, false, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Context block;
    block.assign(1, 0, 7, 0, c.blockVersion, c.blockOldest);
    // Both flags start as the opposite of the expected value, so a flag that is not written fails
    // the check.
    bool blockTooOld = !c.blockTooOld;
    bool softwareTooOld = !c.softwareTooOld;
    tStatus s;
    block.checkVersion(c.version, c.oldest, c.strict, &blockTooOld, &softwareTooOld, s);
    EXPECT_EQ(s.getCode(), c.expected);
    EXPECT_EQ(blockTooOld, c.blockTooOld);
    EXPECT_EQ(softwareTooOld, c.softwareTooOld);
    // Strict mode reports through the status, so both flag pointers may be null and the code must
    // stay the same.
    if (c.strict) {
      tStatus noFlags;
      block.checkVersion(c.version, c.oldest, true, nullptr, nullptr, noFlags);
      EXPECT_EQ(noFlags.getCode(), c.expected);
    }
  }
  Context block;
  bool flag = false;
  // Without strict mode the flags carry the too-old result, so both pointers are required. The
  // first pass leaves out the first pointer, the second pass the other.
  for (bool* a : {static_cast<bool*>(nullptr), &flag}) {
    tStatus s;
    block.checkVersion(1, 1, false, a, a == nullptr ? &flag : nullptr, s);
    EXPECT_EQ(s.getCode(), -52005);
  }
}

// Damages the directory model in one way per case, after the port is built and before the map
// reads it.
TEST_F(DiscoveryTest, DirectoryFaults) {
  struct Case {
    const char* what;
    std::function<void(host::FpgaInstructionSpace&)> fault;
    int64_t expected;
    // False for faults met before the walk starts, such as a bad signature or group count; true
    // once the walk has begun, since it must then be closed even though discovery fails.
    bool closed;   // the closing write reached the directory
  };
  // Entries without children are all top-level. With 257 of them the first would have to adopt
  // 256, one more than the limit of 255.
  const auto flat = [](uint64_t n) {
    std::vector<DirectoryEntry> entries;
    for (uint64_t i = 0; i < n; ++i) entries.push_back({1, 1, 1, 0, 0, 0});
    return entries;
  };
  const Case cases[] = {
      {"signature", [](auto& s) { s.signature = 0x6ea05; }, code(0xbffa8183), false},
      {"directory too old", [](auto& s) { s.version = 1, s.oldestCompatible = 1; }, code(0xbffa818b), false},
      {"driver too old", [](auto& s) { s.version = 3, s.oldestCompatible = 3; }, code(0xbffa818c), false},
      {"directory below its own oldest", [](auto& s) { s.version = 2, s.oldestCompatible = 3; },
       -52018, false},
      {"0 groups", [](auto& s) { s.reportedGroupCount = 0; }, -52003, false},
      {"256 groups", [](auto& s) { s.reportedGroupCount = 256; }, -52003, false},
      {"never ready", [](auto& s) { s.readyAfterReads = host::FpgaInstructionSpace::kNeverReady; },
       code(0xbffa8184), false},
      {"no entries", [](auto& s) { s.groups = {{1, {}, {}}}; }, -52003, true},
      {"no top-level entry",
       [](auto& s) { s.groups = {{1, {{1, 1, 1, 0, 1, 0}}, {}}}; }, -52003, true},
      {"child counts past the end",
       [](auto& s) { s.groups = {{1, {{1, 1, 1, 0, 0, 0}, {2, 1, 1, 0, 2, 0}, {3, 1, 1, 0, 0, 0}}, {}}}; },
       -52003, true},
      {"more top-level entries than 255", [&](auto& s) { s.groups = {{1, flat(257), {}}}; }, -52003,
       true},
      {"entry count too large to allocate",
       [](auto& s) { s.groups[0].reportedEntryCount = 1ull << 62; }, -52000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Discovery d;
    c.fault(d.space);
    // Counted once the Discovery exists, so the comparison after the inner block, where the map is
    // destroyed, sees the map's blocks alone.
    const uint64_t blocks = host::liveKernelBlocks();
    {
      tStatus status;
      SubsystemMap map(d.port, status);
      EXPECT_EQ(status.getCode(), c.expected);
      // Running past the end stops in a tree that serves only to be
      // destroyed; every other fault leaves none.
      EXPECT_EQ(map.getContextCount(), std::string(c.what) == "child counts past the end" ? 3u : 0u);
    }
    EXPECT_EQ(d.space.closed(), c.closed);
    EXPECT_EQ(host::liveKernelBlocks(), blocks);
  }
}

TEST_F(DiscoveryTest, ReadyAfterSomeReads) {
  Discovery d;
  d.space.readyAfterReads = 3;
  tStatus status;
  SubsystemMap map(d.port, status);
  EXPECT_EQ(status.getCode(), 0);
  // Three reads find the directory not ready and the fourth succeeds.
  EXPECT_EQ(d.space.readyReads(), 4u);
  EXPECT_EQ(map.getContextCount(), 12u);
}

// Lets allocation k fail, starting from 0, and moves on to the next until construction succeeds.
// The final k is therefore the number of allocations a full discovery makes.
TEST_F(DiscoveryTest, EachAllocationFailingOnce) {
  uint64_t k = 0;
  for (;; ++k) {
    SCOPED_TRACE(k);
    Discovery d;
    // Armed after the Discovery is built, so k counts from the map's first allocation.
    host::armFault(host::fault::kMalloc, k);
    tStatus status;
    {
      SubsystemMap map(d.port, status);
      // In the last pass the fault has not fired and is still armed; it must be off before treeOf
      // uses the map.
      host::disarmFault(host::fault::kMalloc);
      if (status.getCode() == 0) {
        EXPECT_EQ(treeOf(map), kBoardTree);
      }
    }
    if (status.getCode() == 0) break;
    EXPECT_EQ(status.getCode(), -52000);
    // Only the group records are allocated before the directory is walked.
    EXPECT_EQ(d.space.closed(), k != 0);
    EXPECT_EQ(host::liveKernelBlocks(), blocksBefore);
  }
  // Groups, their entries, contexts, child arrays and the walk's lists.
  EXPECT_GE(k, 10u);
}

// A second map on the same port must reflect the new directory and keep nothing of the first. Both
// walks close, hence two closing writes.
TEST_F(DiscoveryTest, RebuiltAfterAReloadOntoAnotherDirectory) {
  Discovery d;
  tStatus status;
  auto* map = new SubsystemMap(d.port, status);
  EXPECT_EQ(treeOf(*map), kBoardTree);
  delete map;
  d.space.groups = {{6, {{42, 3, 2, 5, 0, 0x800}}, {}}};
  map = new SubsystemMap(d.port, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(treeOf(*map), (std::vector<Node>{{42, 5, 6, 0x800, 3, 2, {}}}));
  EXPECT_EQ(d.space.closingWrites(), 2u);
  delete map;
}

TEST_F(DiscoveryTest, APortFailureReachesTheStatusAndTheClosingWriteIsStillTried) {
  {
    // The inner block destroys the map and the Discovery before the violations are taken below.
    Discovery d;
    // The read of register 8 of the first entry fails: instructions 1-4 are
    // the header reads, then group select, 5, 6, entry select, 8.
    d.rig.model.failInstruction(9, static_cast<uint32_t>(-63150));
    tStatus status;
    SubsystemMap map(d.port, status);
    EXPECT_EQ(status.getCode(), -63150);
    EXPECT_EQ(map.getContextCount(), 0u);
    // The port keeps the failure, so the closing write stops there.
    EXPECT_FALSE(d.space.closed());
    // The failing read was the ninth instruction, and nothing was issued after it, the closing
    // write included.
    EXPECT_EQ(d.rig.model.issuedCount(), 9u);
  }
  // The directory model reports the walk left open.
  EXPECT_EQ(host::takeViolations().size(), 1u);
}

// The null context prints nothing, so the output begins with uid 10. A child is indented by two
// spaces inside its parent's braces, and a comma line ends each context.
TEST_F(DiscoveryTest, DebugPrinterPrintsTheTree) {
  Discovery d({{1, {{10, 2, 1, 0, 1, 0}, {11, 3, 2, 1, 0, 0}}, {}}});
  tStatus status;
  SubsystemMap map(d.port, status);
  ASSERT_EQ(status.getCode(), 0);
  host::clearDebuggerOutput();
  vqifw::DebugPrinter printer;
  printer.print(nullptr);
  printer.print(map.getContext(0, status));
  std::vector<std::string> lines;
  for (const std::string& text : host::takeDebuggerOutput()) {
    // Drops the prefix up to and including "] "; text without that marker is kept whole.
    const auto end = text.find("] ");
    lines.push_back(end == std::string::npos ? text : text.substr(end + 2));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"UID: 10\n", "Instance: 0\n", "Version: 2\n",
                                             "Oldest Compatible Version: 1\n", "{\n",
                                             "  UID: 11\n", "  Instance: 1\n", "  Version: 3\n",
                                             "  Oldest Compatible Version: 2\n", "  ,\n", "}\n",
                                             ",\n"}));
}

}  // namespace
