// The routing requests' device-side work over user memory: records copied
// in under the bound, buffers handed to the routing session, and the
// registry's name list.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driverDoubles/routingDoubles.h"
#include "host/memory.h"
#include "host/userMemory.h"
#include "objects/codegen/pixgen/PxiRoutingMatrixRegMap.h"
#include "source/utilities/routingRequests.h"
#include "vqbrig/routing-resources/ZorvikRoutingResources.h"
#include "vqbrig/session/RoutingResourcesManager.h"
#include "vqkora/status/statusCodes.h"

namespace {

using nVQKORAS100::tStatus;
using vqbrig::RouteCalculationSeedBase;
using vqbrig::RoutePossibilityBase;

// Declaration order matters: setup exists before the manager and resources that report into it,
// and programmer before the resources that are given its address. The session is opened in the
// constructor body, once the manager has its resources.
struct RoutingRequests : testing::Test {
  routingtest::RecordingRouteProgrammer programmer;
  tStatus setup;
  vqbrig::RoutingResourcesManager manager{setup};
  zorvikTriggerRouting::RoutingResources* resources =
      zorvikTriggerRouting::RoutingResources::create(&programmer, setup);
  std::unique_ptr<vqbrig::RoutingSession> session;
  vqzorvikkbd::nVQKORA000::tEventDescriptor ed;

  RoutingRequests() {
    manager.setRoutingResources(resources);
    session = std::make_unique<vqbrig::RoutingSession>(&manager, setup);
  }
  ~RoutingRequests() override {
    // The session goes first because it works through the manager. The manager then lets go of the
    // resources before they are destroyed, and user memory is freed last.
    session.reset();
    manager.clearRoutingResources();
    routingtest::destroyResources(resources);
    host::userFreeAll();
  }
  template <typename T>
  uint64_t user(const std::vector<T>& records) {
    // The extra byte keeps the allocation size above zero for an empty vector.
    const uint64_t a = host::userAlloc(records.size() * sizeof(T) + 1);
    host::userWrite(a, records.data(), records.size() * sizeof(T));
    return a;
  }
};

// Two seeds share id 2 and differ only in inverted, so the two records can be told apart only if
// both seeds were copied in whole and in order. Capacity goes in as 4 and comes back as 2, the
// number of records written, and the session owns both routes.
TEST_F(RoutingRequests, CalculateCopiesSeedsAndTerminals) {
  ASSERT_EQ(setup.getCode(), 0);
  const uint64_t seeds = user(std::vector<RouteCalculationSeedBase>{{2, 0, 0, {}}, {2, 0, 1, {}}});
  const uint64_t terminals = user(std::vector<uint32_t>{261});
  const uint64_t out = host::userAlloc(4 * sizeof(RoutePossibilityBase));
  tStatus status;
  uint32_t capacity = 4;
  EXPECT_EQ(vqzorvikkbd::routingCalculateRoute(&ed, *session, 9, seeds, 2, terminals, 1, 0, out,
                                               capacity, status),
            0u);
  ASSERT_EQ(status.getCode(), 0);
  ASSERT_EQ(capacity, 2u);
  const auto first = host::userReadAs<RoutePossibilityBase>(out);
  const auto second = host::userReadAs<RoutePossibilityBase>(out + sizeof(RoutePossibilityBase));
  EXPECT_EQ(first.inverted, 0);
  EXPECT_EQ(second.inverted, 1);
  EXPECT_EQ(second.seedIndex, 1u);
  EXPECT_EQ(session->ownedRouteCount(), 2u);
}

// Each row makes one request and then checks code, capacity, routes, ownership, kernel blocks and
// device writes. The rows share one session, so a route left by one row would also fail the rows
// after it.
TEST_F(RoutingRequests, RefusedRequestsLeaveEverythingAsItWas) {
  const uint64_t seeds = user(std::vector<RouteCalculationSeedBase>{{2, 0, 0, {}}});
  const uint64_t terminals = user(std::vector<uint32_t>{261});
  const uint64_t unknownSeed = user(std::vector<RouteCalculationSeedBase>{{288, 0, 0, {}}});
  const uint64_t unknownTerminal = user(std::vector<uint32_t>{0});
  const uint64_t out = host::userAlloc(4 * sizeof(RoutePossibilityBase));
  struct Case {
    const char* what;
    uint64_t seeds;
    uint32_t numSeeds;
    uint64_t terminals;
    uint32_t numTerminals;
    uint32_t capacity;
    int64_t code;
    // What the caller's count holds afterwards. Refused input leaves the 4 that went in, a run
    // with no terminals gives 0, and capacity 0 comes back as 1, the number of records that would
    // have been needed.
    uint32_t capacityAfter;
  };
  // The expected code goes through the driver's own translation, so the test does not fix its
  // number.
  const int64_t badCopy = vqzorvikkbd::nVQKORA000::translateKixStatus(host::kBadUserAddressResult);
  const Case cases[] = {
      {"seeds over the bound", seeds, 1025, terminals, 1, 4, -52005, 4},
      {"terminals over the bound", seeds, 1, terminals, 1025, 4, -52005, 4},
      {"no seeds", seeds, 0, terminals, 1, 4, -52005, 4},
      {"unknown seed id", unknownSeed, 1, terminals, 1, 4, -52005, 4},
      {"unknown terminal id", seeds, 1, unknownTerminal, 1, 4, -52005, 4},
      // Nothing to route to: no possibility, and none written.
      {"no terminals", seeds, 1, terminals, 0, 4, 0, 0},
      {"bad seed address", host::badUserAddress(), 1, terminals, 1, 4, badCopy, 4},
      {"bad terminal address", seeds, 1, host::badUserAddress(), 1, 4, badCopy, 4},
      {"capacity 0", seeds, 1, terminals, 1, 0, -52019, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each row, so growth of the database in one row is not charged to another.
    const uint64_t blocks = host::liveKernelBlocks();
    tStatus status;
    uint32_t capacity = c.capacity;
    // Only the status tells the rows apart: the return value is 0 for a refusal as well as for a
    // run that succeeds.
    EXPECT_EQ(vqzorvikkbd::routingCalculateRoute(&ed, *session, 9, c.seeds, c.numSeeds, c.terminals,
                                                 c.numTerminals, 0, out, capacity, status),
              0u);
    EXPECT_EQ(status.getCode(), c.code);
    EXPECT_EQ(capacity, c.capacityAfter);
    EXPECT_EQ(resources->database().size(), 0u);
    EXPECT_EQ(session->ownedRouteCount(), 0u);
    // A calculation that ran leaves the database's grown array behind.
    EXPECT_EQ(host::liveKernelBlocks(), blocks + (c.code == -52019 ? 1 : 0));
    EXPECT_TRUE(programmer.calls.empty());
  }
  tStatus mode;
  // Mode 2 is refused with -52005 before anything reaches the route programmer.
  session->resetTerminal(230, 2, mode);
  EXPECT_EQ(mode.getCode(), -52005);
  EXPECT_TRUE(programmer.calls.empty());
}

TEST_F(RoutingRequests, RegistrationListIsTabJoinedAndExactlyItsLength) {
  vqifw::InstructionRegisterAccessor accessor(nullptr, nullptr, true);
  vqpxiroutingmatrix_regmap::tPxiRoutingMatrixRegMap one(&accessor, 0, 0, 0xFFFFFFFFu);
  vqpxiroutingmatrix_regmap::tPxiRoutingMatrixRegMap two(&accessor, 0, 0, 0xFFFFFFFFu);
  vqpelotools::tPixDispatcher registry;
  const uint64_t out = host::userAlloc(32);
  // The '#' fill makes the end of each write visible. After six characters of "MapOne" the seventh
  // byte must still be '#', which shows that neither a terminator nor a trailing tab was written.
  host::userWrite(out, std::string(32, '#').data(), 32);
  tStatus status;
  // The number of copies to user memory is compared, not the buffer, so even a copy of zero length
  // that was counted would be noticed.
  const uint64_t copies = host::outboundCopies();
  vqzorvikkbd::pixGetRegistrationList(&ed, registry, out, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(host::outboundCopies(), copies);   // no maps: nothing written
  registry.add("MapOne", &one, status);
  vqzorvikkbd::pixGetRegistrationList(&ed, registry, out, status);
  const auto single = host::userRead(out, 7);
  EXPECT_EQ(std::string(single.begin(), single.end()), "MapOne#");
  registry.add("MapTwo", &two, status);
  // The list is written again from the start of the buffer. 6 + 1 + 6 characters make 13, so the
  // tab replaces the earlier '#' at index 6 and the byte at index 13 keeps its fill.
  vqzorvikkbd::pixGetRegistrationList(&ed, registry, out, status);
  ASSERT_EQ(status.getCode(), 0);
  const auto both = host::userRead(out, 14);
  EXPECT_EQ(std::string(both.begin(), both.end()), "MapOne\tMapTwo#");
  // The registry was given the addresses of two locals, so both are taken out again before the
  // test ends.
  registry.remove("MapOne", status);
  registry.remove("MapTwo", status);
}

TEST_F(RoutingRequests, BadAddressesOfTheOutputBuffers) {
  const int64_t badCopy = vqzorvikkbd::nVQKORA000::translateKixStatus(host::kBadUserAddressResult);
  const uint64_t seeds = user(std::vector<RouteCalculationSeedBase>{{88, 0, 0, {}}, {179, 0, 0, {}}});
  const uint64_t terminals = user(std::vector<uint32_t>{198});
  const uint64_t out = host::userAlloc(4 * sizeof(RoutePossibilityBase));
  // One seed is read per call. Passing the address of the second record selects seed 179 without a
  // second user array.
  auto calculate = [&](uint64_t seedAddress) {
    tStatus status;
    uint32_t capacity = 4;
    vqzorvikkbd::routingCalculateRoute(&ed, *session, 9, seedAddress, 1, terminals, 1, 0, out,
                                       capacity, status);
    EXPECT_EQ(status.getCode(), 0);
    return host::userReadAs<RoutePossibilityBase>(out).routeId;
  };
  const uint32_t first = calculate(seeds);
  // Both routes are calculated before either is reserved. With the first one reserved, its edges
  // could be unusable for this calculation and there would be no second route to bring into
  // conflict.
  const uint32_t second = calculate(seeds + sizeof(RouteCalculationSeedBase));
  uint32_t count = 4;
  tStatus status;
  // No conflict exists yet, so the good buffer stays unused and the first route becomes reserved.
  // That sets up the refusal below.
  vqzorvikkbd::routingReserveRoute(&ed, *session, first, out, count, status);
  ASSERT_EQ(status.getCode(), 0);
  // Conflicts to a bad address: the reservation's own result, count 0.
  count = 4;
  vqzorvikkbd::routingReserveRoute(&ed, *session, second, host::badUserAddress(), count, status);
  EXPECT_EQ(status.getCode(), -89137);
  EXPECT_EQ(count, 0u);
  // A fresh status, because the one above still holds -89137. For the path, unlike for the
  // conflicts, the failed copy itself is the result the caller sees.
  tStatus path;
  uint32_t length = 4;
  vqzorvikkbd::routingGetRouteTerminalPath(&ed, *session, first, host::badUserAddress(), length, path);
  EXPECT_EQ(path.getCode(), badCopy);
  tStatus name;
  vqzorvikkbd::routingGetTopographyName(&ed, *session, host::badUserAddress(), 64, name);
  EXPECT_EQ(name.getCode(), badCopy);
  // Nothing changed in the resources.
  EXPECT_EQ(resources->getRouteState(first), vqbrig::kRouteReserved);
  // The refused reservation leaves the second route merely calculated, and the first keeps its
  // reservation.
  EXPECT_EQ(resources->getRouteState(second), vqbrig::kRouteCalculated);
  EXPECT_TRUE(programmer.calls.empty());
}

}  // namespace
