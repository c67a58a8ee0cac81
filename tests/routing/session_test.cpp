// Routing sessions and their manager over the board's routing resources:
// route ownership, user buffers (simulated user memory), demotion.
#include <gtest/gtest.h>

#include <memory>

#include "driverDoubles/routingDoubles.h"
#include "host/faults.h"
#include "host/memory.h"
#include "host/sockets.h"
#include "host/userMemory.h"
#include "vqbrig/routing-resources/ZorvikRoutingResources.h"
#include "vqbrig/session/RoutingResourcesManager.h"
#include "vqkora/status/statusCodes.h"

namespace routingtest {
namespace {

using vqbrig::KORAUserBufferWrapper;
using vqbrig::RouteCalculationSeedBase;
using vqbrig::RoutePossibilityBase;
using vqzorvikkbd::nVQKORA000::tUserBuffer;

// A user-space buffer of `bytes` and its wrapper.
struct UserBuffer {
  // Members are initialised in declaration order: status and address come before the buffer that
  // uses them, and the buffer before its wrapper. A size of 0 still allocates one byte, so the
  // address is valid while the buffer is declared as holding nothing.
  explicit UserBuffer(uint64_t bytes, bool badAddress = false)
      : bad(badAddress),
        address(bad ? host::badUserAddress() : host::userAlloc(bytes == 0 ? 1 : bytes)),
        buffer(nullptr, address, bytes, status),
        wrapper(&buffer) {}
  ~UserBuffer() {
    // A bad address was not allocated here, so there is nothing to free.
    if (!bad) host::userFree(address);
  }
  template <typename T>
  std::vector<T> read(uint64_t count) {
    // Copies from user memory what the driver wrote. The caller passes the count the driver
    // returned, so unwritten records are not read.
    std::vector<T> out(count);
    const auto bytes = host::userRead(address, count * sizeof(T));
    __builtin_memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }
  bool bad = false;
  nVQKORAS100::tStatus status;
  uint64_t address;
  tUserBuffer buffer;
  KORAUserBufferWrapper wrapper;
};

class Sessions : public testing::Test {
 protected:
  void SetUp() override {
    blocks_ = host::liveKernelBlocks();
    // Drops messages left by earlier tests, so that a later count sees only this test's.
    host::takeSocketMessages();
    nVQKORAS100::tStatus status;
    manager = std::make_unique<vqbrig::RoutingResourcesManager>(status);
    resources = zorvikTriggerRouting::RoutingResources::create(&programmer, status);
    manager->setRoutingResources(resources);
    a = std::make_unique<vqbrig::RoutingSession>(manager.get(), status);
    b = std::make_unique<vqbrig::RoutingSession>(manager.get(), status);
    ASSERT_EQ(status.getCode(), 0);
  }
  void TearDown() override {
    // Sessions hold a pointer to the manager and may still own routes, so they close first. The
    // resources are then withdrawn before they are destroyed, and the manager goes last, ahead of
    // the block count.
    a.reset();
    b.reset();
    c.reset();
    manager->clearRoutingResources();
    destroyResources(resources);
    manager.reset();
    EXPECT_EQ(host::liveKernelBlocks(), blocks_);
  }

  // Calculates through the array form; the route ids written to user memory.
  std::vector<RoutePossibilityBase> calculate(vqbrig::RoutingSession& s, uint32_t seedId,
                                              uint32_t target, uint64_t owner, int64_t* code = nullptr,
                                              uint32_t capacity = 4) {
    RouteCalculationSeedBase seeds[1] = {{seedId, 0, 0, {}}};
    uint32_t targets[1] = {target};
    UserBuffer out(capacity * sizeof(RoutePossibilityBase));
    nVQKORAS100::tStatus status;
    // Capacity on the way in, number of records on the way out.
    uint32_t count = capacity;
    s.calculateRoute(owner, seeds, 1, targets, 1, 0, out.wrapper, count, status);
    if (code != nullptr) *code = status.getCode();
    // Without a code pointer the caller relies on success, so a failure is reported here. With
    // one, the caller judges the code itself and gets an empty vector on error.
    if (code == nullptr) {
      EXPECT_EQ(status.getCode(), 0);
    }
    if (status.getCode() != 0) return {};
    return out.read<RoutePossibilityBase>(count);
  }
  uint32_t routeOf(vqbrig::RoutingSession& s, uint32_t seedId, uint32_t target, uint64_t owner) {
    auto records = calculate(s, seedId, target, owner);
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? 0 : records[0].routeId;
  }
  // count is both capacity and result: the buffer is sized from the value passed in, and the
  // records are read by the value that comes back. Callers must set it again before each use.
  int64_t reserve(vqbrig::RoutingSession& s, uint32_t id, uint32_t& count,
                  std::vector<vqbrig::RouteConflict>* conflicts = nullptr) {
    UserBuffer out(count * sizeof(vqbrig::RouteConflict));
    nVQKORAS100::tStatus status;
    s.reserveRoute(id, out.wrapper, count, status);
    if (conflicts != nullptr) *conflicts = out.read<vqbrig::RouteConflict>(count);
    return status.getCode();
  }
  int64_t program(vqbrig::RoutingSession& s, uint32_t id) {
    nVQKORAS100::tStatus status;
    s.programRoute(id, status);
    return status.getCode();
  }

  RecordingRouteProgrammer programmer;
  std::unique_ptr<vqbrig::RoutingResourcesManager> manager;
  zorvikTriggerRouting::RoutingResources* resources = nullptr;
  // SetUp opens a and b while the resources are present. c stays empty until a test opens it, and
  // resetting an empty pointer in TearDown does nothing.
  std::unique_ptr<vqbrig::RoutingSession> a, b, c;

 private:
  uint64_t blocks_ = 0;
};

// Two sessions route different seeds to 198, both calculated before either reserves. The owner
// values 0xA1 and 0xB2 come back in conflict records, which shows whose route is in the way.
TEST_F(Sessions, OwnershipAndConflicts) {
  const uint32_t mine = routeOf(*a, 2, 198, 0xA1);
  EXPECT_EQ(a->ownedRouteCount(), 1u);
  const uint32_t theirs = routeOf(*b, 88, 198, 0xB2);
  uint32_t count = 4;
  ASSERT_EQ(reserve(*a, mine, count), 0);
  EXPECT_EQ(count, 0u);   // no conflict: nothing written, count 0
  std::vector<vqbrig::RouteConflict> conflicts;
  count = 4;
  EXPECT_EQ(reserve(*b, theirs, count, &conflicts), -89137);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(conflicts[0].owner, 0xA1u);
  EXPECT_EQ(conflicts[0].routeId, mine);
  // Programming or reserving another session's route is refused with -52005, the code for a bad
  // request, and not with the conflict code.
  EXPECT_EQ(program(*b, mine), -52005);
  count = 4;
  EXPECT_EQ(reserve(*b, mine, count), -52005);
  b->destroyRoute(mine);   // not b's: ignored
  b->unreserveRoute(mine);
  EXPECT_EQ(resources->getRouteState(mine), vqbrig::kRouteReserved);
  // Succeeds only because b's destroy and unreserve left a's reservation alone.
  ASSERT_EQ(program(*a, mine), 0);
  EXPECT_EQ(resources->getRouteState(mine), vqbrig::kRouteProgrammed);
  // Destroyed straight from the programmed state, with no unprogram call first. State 0 is what an
  // id without a route reports.
  a->destroyRoute(mine);
  EXPECT_EQ(resources->getRouteState(mine), 0u);
  EXPECT_EQ(a->ownedRouteCount(), 0u);
}

// Five reservations stand in the way, but the caller has room for two records. The call reports
// the conflict with the first two in the order reserved, owners 10 and 11, and a count of 2
// instead of 5.
TEST_F(Sessions, ConflictRecordsUpToTheCapacity) {
  // Calculated before the others are reserved (then its edge is unusable).
  const uint32_t blocked = routeOf(*b, 43, 230, 99);
  // Five reservations of one route shape share their edge into 230.
  for (int i = 0; i < 5; ++i) {
    // Capacity 0 is enough, since reservations of the same route do not conflict with each other.
    // The owners run from 10 to 14.
    uint32_t count = 0;
    ASSERT_EQ(reserve(*a, routeOf(*a, 42, 230, 10 + i), count), 0);
  }
  uint32_t count = 2;
  std::vector<vqbrig::RouteConflict> conflicts;
  EXPECT_EQ(reserve(*b, blocked, count, &conflicts), -89137);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(conflicts[0].owner, 10u);
  EXPECT_EQ(conflicts[1].owner, 11u);
}

// The route is calculated before the lack of room shows. The caller gets -52019 and the needed
// count of 1 but no id, so the route must not stay in the database or with the session, where
// nobody could name it.
TEST_F(Sessions, TooSmallPossibilityBufferDestroysTheRoutes) {
  int64_t code = 0;
  RouteCalculationSeedBase seeds[1] = {{2, 0, 0, {}}};
  uint32_t targets[1] = {261};
  UserBuffer out(0);
  nVQKORAS100::tStatus status;
  uint32_t count = 0;
  a->calculateRoute(1, seeds, 1, targets, 1, 0, out.wrapper, count, status);
  EXPECT_EQ(status.getCode(), -52019);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(resources->database().size(), 0u);
  EXPECT_EQ(a->ownedRouteCount(), 0u);
  (void)code;
}

// Here the room suffices but the copy out fails. The result is the translated copy error, and the
// route is undone just as when the buffer is too small.
TEST_F(Sessions, BadPossibilityAddressDestroysTheRoutes) {
  RouteCalculationSeedBase seeds[1] = {{2, 0, 0, {}}};
  uint32_t targets[1] = {261};
  UserBuffer out(4 * sizeof(RoutePossibilityBase), true);
  nVQKORAS100::tStatus status;
  uint32_t count = 4;
  a->calculateRoute(1, seeds, 1, targets, 1, 0, out.wrapper, count, status);
  EXPECT_EQ(status.getCode(),
            vqzorvikkbd::nVQKORA000::translateKixStatus(host::kBadUserAddressResult));
  EXPECT_EQ(resources->database().size(), 0u);
  EXPECT_EQ(a->ownedRouteCount(), 0u);
}

// Moves an allocation failure one step further on each pass until a calculation gets through.
// Every pass before that must end in -52000 with no route and no owned id, whichever allocation
// failed.
TEST_F(Sessions, RouteIdGrowthFailingDestroysTheRoutes) {
  bool succeeded = false;
  for (uint64_t k = 0; k < 100 && !succeeded; ++k) {
    host::armFault(host::fault::kMalloc, k, 1);
    int64_t code = 0;
    auto records = calculate(*a, 1, 230, 3, &code);
    // Disarmed before the checks, so that the fault cannot strike the test's own work.
    host::disarmAllFaults();
    if (code == 0) {
      succeeded = true;
      EXPECT_EQ(a->ownedRouteCount(), 1u);
    } else {
      EXPECT_EQ(code, -52000);
      EXPECT_EQ(a->ownedRouteCount(), 0u);
      EXPECT_EQ(resources->database().size(), 0u);
    }
  }
  // Guards against running through all 100 passes without one success, in which case the success
  // branch would have checked nothing.
  EXPECT_TRUE(succeeded);
}

TEST_F(Sessions, PathAndNameBuffers) {
  const uint32_t id = routeOf(*a, 2, 198, 1);
  {
    UserBuffer out(0);
    nVQKORAS100::tStatus status;
    uint32_t count = 0;
    a->getRouteTerminalPath(id, out.wrapper, count, status);
    EXPECT_EQ(status.getCode(), -52019);
    // The count reports the length needed: three terminals, namely 2, 230 and 198.
    EXPECT_EQ(count, 3u);
  }
  {
    UserBuffer out(3 * 4);
    nVQKORAS100::tStatus status;
    uint32_t count = 3;
    // No ownership check for paths: b asks for a's route.
    b->getRouteTerminalPath(id, out.wrapper, count, status);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(out.read<uint32_t>(3), (std::vector<uint32_t>{2, 230, 198}));
  }
  const std::string name = "zorvikTriggerRouting";
  {
    // The name has 20 characters. A buffer of 20 bytes is refused because the terminator needs
    // room too, and 21 bytes are just enough.
    UserBuffer out(name.size());
    nVQKORAS100::tStatus status;
    a->getTopographyName(out.wrapper, status);
    EXPECT_EQ(status.getCode(), -52019);
  }
  {
    UserBuffer out(name.size() + 1);
    nVQKORAS100::tStatus status;
    a->getTopographyName(out.wrapper, status);
    EXPECT_EQ(status.getCode(), 0);
    const auto text = out.read<char>(name.size() + 1);
    EXPECT_EQ(std::string(text.data()), name);
  }
}

// Seeds and targets come from user memory here, and the counts are checked against the size of
// each buffer as well as against the general bound.
TEST_F(Sessions, BufferFormCopiesExactlyTheCounts) {
  const uint32_t kMany = 20;   // above the session's own storage
  UserBuffer seeds(kMany * sizeof(RouteCalculationSeedBase));
  std::vector<RouteCalculationSeedBase> seedRecords(kMany, RouteCalculationSeedBase{42, 0, 0, {}});
  // Only the last of the 20 records differs. The route must come from index 19, which it can do
  // only if the copy reached the end of the buffer.
  seedRecords[kMany - 1] = RouteCalculationSeedBase{2, 0, 0, {}};
  host::userWrite(seeds.address, seedRecords.data(), kMany * sizeof(RouteCalculationSeedBase));
  UserBuffer targets(4);
  const uint32_t target = 198;
  host::userWrite(targets.address, &target, 4);
  UserBuffer out(4 * sizeof(RoutePossibilityBase));
  struct Case {
    uint32_t seedCount, targetCount;
    int64_t code;
  };
  const Case cases[] = {
      {kMany, 1, 0},
      {kMany + 1, 1, -52005},        // more seeds than the buffer holds
      {kMany, 2, -52005},            // more targets than the buffer holds
      {1025, 1, -52005},             // over the bound
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.seedCount << " seeds, " << cs.targetCount << " targets");
    // The success case grows the database and the id list once; refusals allocate nothing.
    const uint64_t blocks = host::liveKernelBlocks();
    nVQKORAS100::tStatus status;
    // Set again for every row, because the call overwrites it.
    uint32_t count = 4;
    a->calculateRoute(5, seeds.wrapper, cs.seedCount, targets.wrapper, cs.targetCount, 0,
                      out.wrapper, count, status);
    EXPECT_EQ(status.getCode(), cs.code);
    if (cs.code == 0) {
      ASSERT_EQ(count, 1u);
      const auto record = out.read<RoutePossibilityBase>(1)[0];
      EXPECT_EQ(record.cost, 164u + 68u);
      // 42 and 2 both reach 198 at 232; 2 was queued last, so expanded first.
      EXPECT_EQ(record.seedIndex, kMany - 1);
      // Leaves no route behind for the refused rows that follow.
      a->destroyRoute(record.routeId);
    } else {
      EXPECT_EQ(host::liveKernelBlocks(), blocks);
    }
  }
}

// Taking the resources away must reach every open session: its routes are unprogrammed and
// destroyed, and its notifier sends one message. Three routes over two sessions make both orders
// visible, between sessions and within one.
TEST_F(Sessions, DemotionNotifiesAndUnprogramsLastToFirst) {
  vqzorvikkbd::nVQKORA000::tIONotifierParams params{0x1234, 77};
  nVQKORAS100::tStatus status;
  a->notifier().initialize(params, status);
  b->notifier().initialize(vqzorvikkbd::nVQKORA000::tIONotifierParams{0x5678, 78}, status);
  ASSERT_EQ(status.getCode(), 0);
  const uint32_t first = routeOf(*a, 42, 230, 1);
  const uint32_t second = routeOf(*a, 43, 231, 1);
  const uint32_t third = routeOf(*b, 44, 232, 2);
  // The three routes end at different terminals, 230, 231 and 232, so all can be reserved and
  // programmed at once without a conflict.
  for (auto [s, id] : {std::pair{a.get(), first}, {a.get(), second}, {b.get(), third}}) {
    uint32_t count = 0;
    ASSERT_EQ(reserve(*s, id, count), 0);
    ASSERT_EQ(program(*s, id), 0);
  }
  // Forgets the writes made while programming, so the comparison below sees only those made by the
  // demotion. The messages are dropped for the same reason.
  programmer.clear();
  host::takeSocketMessages();
  manager->clearRoutingResources();
  // b registered last, so it comes first; each session's routes last to first.
  EXPECT_EQ(programmer.writes(), (std::vector<std::pair<uint32_t, uint32_t>>{
                                     {1538, 0}, {1537, 0}, {1536, 0}}));
  const auto messages = host::takeSocketMessages();
  // One message for each session, not for each route: a held two routes and b one.
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& m : messages) {
    EXPECT_EQ(m.type, 1u);
    ASSERT_EQ(m.bytes.size(), 48u);
    EXPECT_EQ(m.bytes[8], 0);   // empty payload
  }
  EXPECT_EQ(resources->database().size(), 0u);
  // The version query still answers without resources, while calls that need them give -52020.
  EXPECT_EQ(a->queryVersion(), 1u);
  nVQKORAS100::tStatus later;
  a->programRoute(first, later);
  EXPECT_EQ(later.getCode(), -52020);
  // Resources again (after a resume): only a session opened afterwards gets them.
  manager->setRoutingResources(resources);
  int64_t code = 0;
  calculate(*a, 42, 230, 1, &code);
  EXPECT_EQ(code, -52020);
  // Opened after the resources returned, so its calculation succeeds where the one on a, just
  // above, did not.
  c = std::make_unique<vqbrig::RoutingSession>(manager.get(), status);
  EXPECT_EQ(calculate(*c, 42, 230, 3).size(), 1u);
}

// Mode 2 is refused outright. A reset can also be calculated as a route: the session owns it, and
// it is reserved and programmed like any other.
TEST_F(Sessions, ResetsThroughTheSession) {
  nVQKORAS100::tStatus status;
  a->resetTerminal(230, 2, status);
  EXPECT_EQ(status.getCode(), -52005);
  // A new status, since the one above keeps the refusal's -52005.
  nVQKORAS100::tStatus reset;
  const uint32_t id = a->calculateResetTerminal(4, 230, 0, reset);
  ASSERT_EQ(reset.getCode(), 0);
  EXPECT_EQ(a->ownedRouteCount(), 1u);
  uint32_t count = 0;
  EXPECT_EQ(reserve(*a, id, count), 0);
  EXPECT_EQ(program(*a, id), 0);
  // Programming the reset route for terminal 230 amounts to a single write of 0 to 1536, and the
  // refused reset added none. The demotion test sees the same write when its route to 230 is taken
  // down.
  EXPECT_EQ(programmer.writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{1536, 0}}));
}

}  // namespace
}  // namespace routingtest
