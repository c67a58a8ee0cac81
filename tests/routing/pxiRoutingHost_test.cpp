// The PXI routing host on the routing block model behind the register port
// (BAR0, simulated time): its write sequences, its verification and the
// whole road from the routing resources to the matrix.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "driverDoubles/routingDoubles.h"
#include "host/faults.h"
#include "host/instructionDirectory.h"
#include "host/routingMatrix.h"
#include "host/time.h"
#include "registerPortRig.h"
#include "source/hxfpga/TriggerRoutingSteps.h"
#include "vqbrig/routing-resources/ZorvikRoutingResources.h"
#include "vqifw/Context.h"
#include "vqifw/SubsystemMap.h"
#include "vqpxiroutingmatrix_regmap/PxiRouteProgrammer.h"
#include "vqpxiroutingmatrix_regmap/PxiTriggerRoutingHost.h"
#include "vqregport/RegisterPort.h"

namespace {

using nVQKORAS100::tStatus;
using vqpxiroutingmatrix::PxiTriggerRoutingHost;
using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// Status codes are negative 32-bit numbers, so the hex form must go through int32_t before it
// widens: 0xbffa8237 becomes -1074101705. Widened straight from uint32_t it would stay positive
// and match no reported code.
constexpr int64_t code(uint32_t c) { return static_cast<int32_t>(c); }
constexpr uint8_t kSubsystem = 3;
constexpr uint64_t kBase = 0x400;

// The terminals a matrix value names, decoded from the topography's rules:
// destination k of block 512, 768, 1024 or 1536 is terminal 56, 120, 198 or
// 230 plus k; the source code (type, selector) names a source list.
uint32_t destinationOf(uint32_t reg) {
  // Each block is 32 registers long, so 512..543 gives terminals 56..87 and 1024..1055 gives
  // 198..229, which ends just below 230, the first terminal of block 1536. A register outside the
  // four blocks gives 0.
  if (reg >= 512 && reg < 544) return 56 + reg - 512;
  if (reg >= 768 && reg < 800) return 120 + reg - 768;
  if (reg >= 1024 && reg < 1056) return 198 + reg - 1024;
  if (reg >= 1536 && reg < 1568) return 230 + reg - 1536;
  return 0;
}
std::set<uint32_t> groupTerminals(uint32_t g) {
  // The first two groups have 120 and 121 as their third member, where the general rule below
  // would give 56 and 57. From 3 on the rule holds: 3 gives {4, 26, 58} and 18 gives {19, 41, 73}.
  // The caller passes selector + 1, so the numbers start at 1.
  if (g == 1) return {2, 24, 120};
  if (g == 2) return {3, 25, 121};
  if (g <= 18) return {g + 1, g + 23, g + 55};
  return {};   // the other groups are not driven in these tests
}
std::set<uint32_t> sourcesOf(uint32_t reg, uint32_t value) {
  // Bit 31 is the enable flag of a group line and not part of the source. 0x80001B04 leaves
  // 0x1B04, which is type 4 with selector 27 and so terminal 179.
  const uint32_t code = value & 0x7FFFFFFFu;
  const uint32_t type = code & 0xFF, selector = code >> 8;
  const bool group = reg >= 512 && reg < 1024;
  // The test is on the whole value and not on the masked code: 0 is the default source, while
  // 0x80000000 in a group register is an enabled line of type 0 and gives 262.
  if (value == 0) return {1};   // the default source
  if (type == 0 && group) return {262};
  if (type == 1) return {263};
  // What type 2 means depends on the block, so the higher block is tested first. At 1536 the value
  // 0x1202 has selector 18 and names terminal 42, and the value 2 has selector 0 and names the
  // whole first group.
  if (type == 2 && reg >= 1536) return selector >= 18 ? std::set<uint32_t>{42 + selector - 18}
                                                     : groupTerminals(selector + 1);
  // Here the selector plays no part: the source is the terminal at the same offset in block 1536,
  // so register 1024 is driven by 230.
  if (type == 2 && reg >= 1024) return {230 + reg - 1024};
  if (type == 3) return {88 + selector};
  if (type == 4 && selector >= 27) return {179 + selector - 27};
  return {};
}

// The members are built in the order they are declared and each takes the ones above it: the rig
// needs the matrix, and the port needs the rig's accessor and portStatus. Reordering them would
// hand out references to objects not yet constructed.
struct HostRig : testing::Test {
  host::SimulatedTime sim;
  host::RoutingMatrixModel matrix{kSubsystem, kBase};
  vqtest::RegisterPortRig rig{matrix};
  tStatus portStatus;
  vqregport::RegisterPort port{&rig.accessor, portStatus};
  vqifw::Context context;

  // The defaults describe a block that passes verification. The status given to the constructor is
  // dropped here; tests see a refusal through getOwnStatus() or the code of the next
  // programLine(). Each call also rewrites the one shared context, to which earlier hosts were
  // given a pointer.
  std::unique_ptr<PxiTriggerRoutingHost> makeHost(uint16_t version = 4, uint16_t oldest = 3,
                                                  uint16_t uid = 103, bool cache = true) {
    context.assign(kSubsystem, kBase, uid, 0, version, oldest);
    tStatus status;
    auto host = std::make_unique<PxiTriggerRoutingHost>(&port, &context, cache, status);
    host->verifyCompatibility(1, 1, 1);
    return host;
  }
  // A fresh status for each call keeps an earlier error from leaking into the next result.
  int64_t program(PxiTriggerRoutingHost& host, uint32_t address, uint32_t value) {
    tStatus status;
    host.programLine(address, value, status);
    return status.getCode();
  }
  // Instructions the port issued since the last call, as {read?, register, value}.
  std::vector<host::Instruction> issued() {
    // The model's log keeps growing and seen_ marks how far it has been read. Tests call this once
    // and ignore the result to skip the reads made while the host was built. matrix.clearLog()
    // empties a different log and leaves seen_ valid.
    auto log = rig.model.log();
    std::vector<host::Instruction> out(log.begin() + static_cast<long>(seen_), log.end());
    seen_ = log.size();
    return out;
  }
  size_t seen_ = 0;
};

// Logged addresses are absolute, so register 5 is expected at 0x405. A read carries 0 as its
// value, which the comparison of whole instructions relies on.
host::Instruction readOf(uint32_t reg) { return {kSubsystem, static_cast<uint32_t>(kBase + reg), 0, true, false}; }
host::Instruction writeOf(uint32_t reg, uint32_t v) {
  return {kSubsystem, static_cast<uint32_t>(kBase + reg), v, false, true};
}

TEST_F(HostRig, InitializationReadsSizesThenMatrixRegisters) {
  ASSERT_EQ(portStatus.getCode(), 0);
  auto host = makeHost();
  EXPECT_EQ(host->getOwnStatus(), 0);
  // The comparison covers the order too: register 12 is read before 9, 10 and 11.
  EXPECT_EQ(issued(), (std::vector<host::Instruction>{readOf(5), readOf(6), readOf(7), readOf(12),
                                                      readOf(9), readOf(10), readOf(11)}));
  // A version-3 block reads no matrix registers and never verifies.
  auto old = makeHost(3, 3);
  EXPECT_EQ(issued(), (std::vector<host::Instruction>{readOf(5), readOf(6), readOf(7)}));
  EXPECT_EQ(program(*old, 1024, 5), code(0xbffa8237u));
  EXPECT_TRUE(issued().empty());
}

TEST_F(HostRig, GroupLineSequences) {
  auto host = makeHost();
  issued();
  struct Step {
    uint32_t address, value;
    Writes writes;
  };
  // The rows run on one host and build on each other, since what is written depends on the value
  // cached by the row before. Turning a line on or off takes two writes, the first with the enable
  // bit clear on the way up (5, then 0x80000005) and on the way down (7, then 0). Changing the
  // source of an enabled line takes one.
  const Step steps[] = {
      {512, 0x80000005u, {{512, 0x00000005u}, {512, 0x80000005u}}},   // switched on from the cache's 0
      {512, 0x80000005u, {}},                                         // unchanged: nothing
      {512, 0x80000007u, {{512, 0x80000007u}}},                       // a new source, left on
      {512, 0, {{512, 0x00000007u}, {512, 0}}},                       // switched off
      {1024, 9, {{1024, 9}}},
      {1024, 9, {{1024, 9}}},                                         // outside the groups: always
      {2050, 1, {{2050, 1}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.address << " = " << std::hex << s.value);
    matrix.clearLog();
    EXPECT_EQ(program(*host, s.address, s.value), 0);
    EXPECT_EQ(matrix.writes(), s.writes);
    // Every call ends with a read of register 0.
    auto log = issued();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), readOf(0));
    // One instruction more than the writes means that the cached host does not read the line back,
    // and that a skipped write still costs the closing read of register 0.
    EXPECT_EQ(log.size(), s.writes.size() + 1);
  }
}

TEST_F(HostRig, AddressesOutsideTheMatrixOrTheCaches) {
  auto host = makeHost();
  issued();
  // 2051 is one past the highest address accepted above, 544 and 767 are the ends of the gap
  // between the two group blocks, and 800 follows the second block. 0x80000200 is 512 with bit 31
  // set, which shows that the address is not masked before the check.
  for (uint32_t address : {2051u, 0x80000200u, 544u, 767u, 800u}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(program(*host, address, 1), code(0xbffa823au));
  }
  EXPECT_TRUE(issued().empty());
}

TEST_F(HostRig, WithoutTheCacheTheLineIsRead) {
  auto host = makeHost(4, 3, 103, false);
  issued();
  EXPECT_EQ(program(*host, 768, 0x80000004u), 0);
  // The value read from 768 takes the place of the cached one. It is 0 here, so the request counts
  // as a switch-on and needs both writes.
  EXPECT_EQ(issued(), (std::vector<host::Instruction>{readOf(768), writeOf(768, 4),
                                                      writeOf(768, 0x80000004u), readOf(0)}));
}

TEST_F(HostRig, VerificationCodes) {
  struct Case {
    const char* what;
    uint16_t uid, version, oldest;
    uint32_t sources, lines, matrixVersion, matrixOldest, id;
    uint32_t oldestSupported;
    int64_t code;
  };
  const Case cases[] = {
      {"good", 103, 4, 3, 46, 32, 1, 1, 1, 1, 0},
      {"not a routing block", 104, 4, 3, 46, 32, 1, 1, 1, 1, -52003},
      {"block too old", 103, 2, 2, 46, 32, 1, 1, 1, 1, code(0xbffa823du)},
      {"block's oldest above 4", 103, 6, 5, 46, 32, 1, 1, 1, 1, code(0xbffa823cu)},
      {"47 sources", 103, 4, 3, 47, 32, 1, 1, 1, 1, code(0xbffa8238u)},
      {"33 lines", 103, 4, 3, 46, 33, 1, 1, 1, 1, code(0xbffa8238u)},
      {"matrix id 2", 103, 4, 3, 46, 32, 1, 1, 2, 1, code(0xbffa8237u)},
      {"matrix too old", 103, 4, 3, 46, 32, 3, 1, 1, 4, -52005},   // 3 < 4, and 4 > 1: the last
      {"software too old", 103, 4, 3, 46, 32, 3, 2, 1, 1, code(0xbffa8236u)},
      {"matrix below its oldest", 103, 4, 3, 46, 32, 0, 1, 1, 1, -52018},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The model has to be set before the host is constructed, because the host reads these
    // registers while it is built and verified.
    matrix.sourceCount = c.sources;
    matrix.lineCountA = matrix.lineCountB = matrix.lineCountC = c.lines;
    matrix.matrixVersion = c.matrixVersion;
    matrix.matrixOldestVersion = c.matrixOldest;
    matrix.matrixId = c.id;
    context.assign(kSubsystem, kBase, c.uid, 0, c.version, c.oldest);
    tStatus status;
    PxiTriggerRoutingHost host(&port, &context, true, status);
    // Some rows break more than one relation and expect a single code. In "matrix too old",
    // version 3 is below the 4 passed here, but that 4 is also above the second argument 1, and
    // -52005 is what remains.
    host.verifyCompatibility(1, 1, c.oldestSupported);
    EXPECT_EQ(program(host, 1024, 3), c.code);
  }
  // Only the matrix-too-old relation: 0xbffa8235.
  matrix.matrixVersion = 1;
  matrix.matrixOldestVersion = 1;
  matrix.matrixId = 1;
  matrix.sourceCount = 46;
  matrix.lineCountA = matrix.lineCountB = matrix.lineCountC = 32;
  context.assign(kSubsystem, kBase, 103, 0, 4, 3);
  tStatus status;
  PxiTriggerRoutingHost host(&port, &context, true, status);
  // With 2 as both the second and the third argument, the third no longer exceeds the second, so
  // only matrix version 1 < 2 is left to report.
  host.verifyCompatibility(1, 2, 2);
  EXPECT_EQ(program(host, 1024, 3), code(0xbffa8235u));
  // Without a call to verifyCompatibility() the host refuses to program, even though this matrix
  // would pass.
  PxiTriggerRoutingHost unverified(&port, &context, true, status);
  EXPECT_EQ(program(unverified, 1024, 3), code(0xbffa8237u));
}

// A failed write leaves the line cache as the line was (a switch-on that
// failed at either write, the first write of a switch-off, a source change
// with the line on), so the same request is made again in full instead of
// being skipped.
TEST_F(HostRig, FailedWritesKeepTheLineCache) {
  struct Case {
    uint32_t address, before, value;
    uint64_t failing;   // which instruction of the request fails
    Writes again;
  };
  const Case cases[] = {
      {513, 0, 0x80000102u, 1, {{513, 0x102}, {513, 0x80000102u}}},
      {514, 0, 0x80000102u, 2, {{514, 0x102}, {514, 0x80000102u}}},
      {515, 0x80000005u, 0, 1, {{515, 5}, {515, 0}}},
      {516, 0x80000005u, 0x80000007u, 1, {{516, 0x80000007u}}},
  };
  auto host = makeHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    if (c.before != 0) {
      // This puts the line and its cache into the starting state. Each row uses its own register,
      // so no row inherits another's cache.
      ASSERT_EQ(program(*host, c.address, c.before), 0);
    }
    // The failing instruction is given as an absolute count, hence the offset from those already
    // issued. For 514 the second one fails, after 0x102 was already sent.
    rig.model.failInstruction(rig.model.issuedCount() + c.failing, 0);
    EXPECT_NE(program(*host, c.address, c.value), 0);
    tStatus recovered;
    port.recover(recovered);
    // Clearing after the failed attempt leaves only the retry's writes to compare. For 514 both
    // writes are expected again, because the cache still says 0 whatever the first attempt sent.
    matrix.clearLog();
    EXPECT_EQ(program(*host, c.address, c.value), 0);
    EXPECT_EQ(matrix.writes(), c.again);
  }
}

TEST_F(HostRig, ProgrammerWithoutHost) {
  vqpxiroutingmatrix::PxiRouteProgrammer none(nullptr);
  tStatus status;
  // A null host is accepted at construction and reported only when a route is programmed.
  none.programRoute(1, 1024, 0, status);
  EXPECT_EQ(status.getCode(), code(0xbffa823fu));
}

// The routing resources over the real programmer: the matrix shows which
// terminal drives which, and nothing the model would report.
TEST_F(HostRig, RoutesReachTheMatrix) {
  auto host = makeHost();
  vqpxiroutingmatrix::PxiRouteProgrammer programmer(host.get());
  tStatus status;
  auto* resources = zorvikTriggerRouting::RoutingResources::create(&programmer, status);
  ASSERT_EQ(status.getCode(), 0);
  // Takes one route from calculation to programming and returns its id, or 0 if there was not
  // exactly one possibility. All steps share the outer status, which is checked once after both
  // routes.
  auto routeOf = [&](uint32_t seedId, uint32_t target) {
    vqbrig::RouteCalculationSeedBase seed{seedId, 0, 0, {}};
    vqbrig::RoutePossibilityBase* out = nullptr;
    uint32_t count = 0;
    resources->calculateRoute(1, &seed, 1, &target, 1, 0, out, count, status);
    // The id is copied out before the array of possibilities is given back.
    const uint32_t id = count == 1 ? out[0].routeId : 0;
    resources->getAllocHelper().replace(out, 0);
    vqbrig::RouteConflict* conflicts = nullptr;
    uint32_t n = 0;
    resources->reserveRoute(id, conflicts, n, status);
    resources->programRoute(id, status);
    return id;
  };
  const uint32_t into56 = routeOf(179, 56);
  const uint32_t into198 = routeOf(2, 198);
  ASSERT_EQ(status.getCode(), 0);
  // Two routes fill three registers, because 2 reaches 198 by way of 230: register 1536 connects 2
  // to 230, and 1024 connects 230 to 198.
  for (auto [reg, source, destination] :
       {std::tuple{512u, 179u, 56u}, {1536u, 2u, 230u}, {1024u, 230u, 198u}}) {
    SCOPED_TRACE(reg);
    const auto r = matrix.route(reg);
    EXPECT_EQ(destinationOf(reg), destination);
    // A value can name several terminals, so the test asks whether the source is among them: 2 in
    // register 1536 stands for 2, 24 and 120.
    EXPECT_EQ(sourcesOf(reg, matrix.value(reg)).count(source), 1u);
    // Only the group registers, below 1024, have an enable bit.
    EXPECT_EQ(r.enabled, reg < 1024);
  }
  resources->destroyRoute(into198);
  EXPECT_EQ(sourcesOf(1024, matrix.value(1024)), std::set<uint32_t>{1});
  EXPECT_EQ(sourcesOf(1536, matrix.value(1536)), std::set<uint32_t>{1});
  resources->destroyRoute(into56);   // 56 is sticky: still driven by 179
  EXPECT_EQ(sourcesOf(512, matrix.value(512)), std::set<uint32_t>{179});
  // Both routes are destroyed by now. A terminal still driven by a programmed route would make the
  // reset report an error.
  resources->resetAllTerminalsToDefault(status);
  EXPECT_EQ(status.getCode(), 0);
  for (uint32_t reg : {512u, 543u, 768u, 1055u, 1567u}) EXPECT_EQ(matrix.value(reg), 0u) << reg;
  routingtest::destroyResources(resources);
}

// The engine host's steps: a verified host with its cache, a programmer,
// resources over it; tearing down unprograms through the programmer.
TEST_F(HostRig, BuildAndTearDownTheRoutingSteps) {
  context.assign(kSubsystem, kBase, 103, 0, 4, 3);
  tStatus status;
  // The host comes back as a plain pointer that the test owns. It must outlive the routing, whose
  // teardown still writes through it, so it is deleted last.
  auto* host = vqzorvikkbd::buildPxiTriggerRoutingHost(&port, &context, status);
  ASSERT_NE(host, nullptr);
  vqzorvikkbd::TriggerRouting routing;
  vqzorvikkbd::buildTriggerRouting(host, routing, status);
  ASSERT_EQ(status.getCode(), 0);
  ASSERT_NE(routing.resources, nullptr);
  vqbrig::RouteCalculationSeedBase seed{42, 0, 0, {}};
  uint32_t target = 230;
  vqbrig::RoutePossibilityBase* out = nullptr;
  uint32_t count = 0;
  routing.resources->calculateRoute(1, &seed, 1, &target, 1, 0, out, count, status);
  ASSERT_EQ(count, 1u);
  const uint32_t id = out[0].routeId;
  routing.resources->getAllocHelper().replace(out, 0);
  vqbrig::RouteConflict* conflicts = nullptr;
  uint32_t n = 0;
  routing.resources->reserveRoute(id, conflicts, n, status);
  routing.resources->programRoute(id, status);
  ASSERT_EQ(status.getCode(), 0);
  // 0x1202 is type 2 with selector 0x12 = 18, which in this block names terminal 42 + 18 - 18 =
  // 42, the seed.
  EXPECT_EQ(matrix.value(1536), 0x1202u);
  // Built again: the old resources go first, unprogramming their route.
  vqzorvikkbd::buildTriggerRouting(host, routing, status);
  EXPECT_EQ(matrix.value(1536), 0u);
  vqzorvikkbd::destroyTriggerRouting(routing);
  delete host;
}

TEST_F(HostRig, ResourcesWithoutTheirMutexAreInert) {
  context.assign(kSubsystem, kBase, 103, 0, 4, 3);
  tStatus status;
  auto* host = vqzorvikkbd::buildPxiTriggerRoutingHost(&port, &context, status);
  vqzorvikkbd::TriggerRouting routing;
  {
    // The scope covers only the building of the routing. The host was built before it and is not
    // affected.
    host::FaultScope noMutex(host::fault::kMutex);
    vqzorvikkbd::buildTriggerRouting(host, routing, status);
  }
  EXPECT_EQ(status.getCode(), -52000);
  // The object exists even though building failed, so a non-null pointer does not show that it can
  // be used; isInitialized() does.
  ASSERT_NE(routing.resources, nullptr);
  EXPECT_FALSE(routing.resources->isInitialized());
  tStatus later;
  vqbrig::RouteCalculationSeedBase seed{42, 0, 0, {}};
  uint32_t target = 230;
  vqbrig::RoutePossibilityBase* out = nullptr;
  uint32_t count = 0;
  // The refusal shows only in the return value, as the status stays 0. A separate status is used
  // because the first one already holds -52000.
  EXPECT_FALSE(routing.resources->calculateRoute(1, &seed, 1, &target, 1, 0, out, count, later));
  EXPECT_EQ(later.getCode(), 0);
  routing.resources->resetTerminal(288, 0, later);   // an unknown id is still reported
  EXPECT_EQ(later.getCode(), -52005);
  vqzorvikkbd::destroyTriggerRouting(routing);
  delete host;
}

// The routing block found by discovery, as the instruction framework
// finds it: the uid-103 child of the generation group.
TEST(RoutingDiscovery, TheDiscoveredBlockIsProgrammed) {
  host::SimulatedTime sim;
  host::FpgaInstructionSpace directory(
      {{1, {{2200, 4, 1, 0, 1, 0x0000}, {103, 4, 3, 0, 0, 0x800}}, {}}});
  // The model's subsystem 1 and base 0x800 must match the directory's entry for block 103, or the
  // discovered host would address registers that the matrix does not answer.
  host::RoutingMatrixModel matrix{1, 0x800, &directory};
  vqtest::RegisterPortRig rig{matrix};
  tStatus status;
  vqregport::RegisterPort port(&rig.accessor, status);
  vqifw::SubsystemMap map(&port, status);
  ASSERT_EQ(status.getCode(), 0);
  // The directory's first entry, the generation group, is the root.
  vqifw::Context* group = map.getContext(0, status);
  // The low 16 bits of the info word hold the block's id.
  ASSERT_EQ(group->getInfo(status) & 0xFFFF, 2200u);
  vqifw::ContextInterface* block = group->getChild(103, 0, status);
  ASSERT_NE(block, nullptr);
  std::unique_ptr<PxiTriggerRoutingHost> host(
      vqzorvikkbd::buildPxiTriggerRoutingHost(&port, block, status));
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(host->getOwnStatus(), 0);
  // No verifyCompatibility() call is needed here: the build step hands back a host that is already
  // verified, as an unverified one would refuse this line.
  host->programLine(1536, 0x1202, status);
  host->programLine(768, 0x80000004u, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(matrix.value(1536), 0x1202u);
  // The model reports the source code and the enable bit separately, so 0x80000004 shows up as
  // code 4 and enabled.
  EXPECT_EQ(matrix.route(768).sourceCode, 4u);
  EXPECT_TRUE(matrix.route(768).enabled);
  EXPECT_TRUE(directory.closed());
}

}  // namespace
