// The routing requests end to end: I/O-control records through the decoder
// and the gate to each session's routing session, over real routing
// resources on the routing block model behind the register port, which an
// engine-host double hands to the board device at start-up; and the
// registry's name list.
#include "boardDeviceFixture.h"
#include "driverDoubles/boardRegisterDoubles.h"
#include "host/routingMatrix.h"
#include "host/sockets.h"
#include "registerPortRig.h"
#include "source/hxfpga/TriggerRoutingSteps.h"
#include "vqifw/Context.h"
#include "vqregport/RegisterPort.h"

namespace vqtest {
namespace {

constexpr int32_t kNoResources = -52020;
constexpr int32_t kTooSmall = -52019;
constexpr int32_t kNotOwned = -52005;
constexpr int32_t kRouteBlocked = -89137;
constexpr int32_t kTerminalReserved = -89127;
constexpr uint8_t kSubsystem = 3;
constexpr uint64_t kBase = 0x400;
constexpr uint32_t kNotifierPort = 41;
const std::string kTopographyName = "zorvikTriggerRouting";

struct __attribute__((packed)) Seed {
  uint64_t terminal;
  uint8_t inverted;
  uint8_t pad[3];
};
static_assert(sizeof(Seed) == 12, "a seed is 12 bytes");

class RoutingRequests : public BoardDeviceTest {
 protected:
  void SetUp() override {
    BoardDeviceTest::SetUp();
    if (withRouting_) buildRouting();
    primitiveSetDoubleConfig().engineHost = &engineHost_;
    ASSERT_EQ(bind(), 0);
    a_ = openSession();
    b_ = openSession();
  }
  void TearDown() override {
    closeAll();
    remove();
    release();
    primitiveSetDoubleConfig().engineHost = nullptr;
    primitiveSetDoubleConfig().pixDispatcher = nullptr;
    vqzorvikkbd::destroyTriggerRouting(routing_);
    delete host_;
    for (uint64_t address : users_) host::userFree(address);
    BoardDeviceTest::TearDown();
  }
  void buildRouting() {
    context_.assign(kSubsystem, kBase, 103, 0, 4, 3);
    nVQKORAS100::tStatus status;
    host_ = vqzorvikkbd::buildPxiTriggerRoutingHost(&port_, &context_, status);
    vqzorvikkbd::buildTriggerRouting(host_, routing_, status);
    ASSERT_EQ(status.getCode(), 0);
    engineHost_.routingResources = routing_.resources;
    matrix_.clearLog();
  }
  void closeAll() {
    for (void** f : {&a_, &b_}) {
      if (*f != nullptr) close(*f);
      *f = nullptr;
    }
  }
  uint64_t userAt(size_t size) {
    const uint64_t address = host::userAlloc(size + 1);
    const std::vector<uint8_t> pattern(size + 1, 0xA5);
    host::userWrite(address, pattern.data(), pattern.size());
    users_.push_back(address);
    return address;
  }
  template <class T>
  uint64_t userCopy(const std::vector<T>& items) {
    const uint64_t address = userAt(items.size() * sizeof(T));
    if (!items.empty()) host::userWrite(address, items.data(), items.size() * sizeof(T));
    return address;
  }
  template <class In, class Out>
  Out run(void* file, uint32_t code, const In& in) {
    return outOf<Out>(call<In, Out>(file, code, in));
  }

  struct Calculation {
    int32_t status;
    uint32_t count;
    std::vector<uint32_t> routeIds;
  };
  Calculation calculate(void* file, uint64_t key, uint64_t seed, uint32_t target,
                        uint32_t capacity = 4) {
    vqy13k_routing_calculateRoute_in in{};
    in.key = key;
    in.seedsAddress = userCopy(std::vector<Seed>{{seed, 0, {}}});
    in.numSeeds = 1;
    in.terminalsAddress = userCopy(std::vector<uint32_t>{target});
    in.numTerminals = 1;
    in.possibilitiesAddress = userAt(capacity * 20);
    in.capacity = capacity;
    const auto o = run<vqy13k_routing_calculateRoute_in, vqy13k_routing_calculateRoute_out>(
        file, VQY13K_IOCTL_routing_calculateRoute, in);
    Calculation c{o.status, o.possibilityCount, {}};
    for (uint32_t i = 0; o.status == 0 && i < o.possibilityCount && i < capacity; ++i) {
      c.routeIds.push_back(host::userReadAs<uint32_t>(in.possibilitiesAddress + 20 * i));
    }
    return c;
  }
  uint32_t route(void* file, uint64_t key, uint64_t seed, uint32_t target) {
    const Calculation c = calculate(file, key, seed, target);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.routeIds.size(), 1u);
    return c.routeIds.empty() ? 0 : c.routeIds[0];
  }
  int32_t byId(void* file, uint32_t code, uint32_t routeId) {
    vqy13k_routing_programRoute_in in{};
    in.routeId = routeId;
    return run<vqy13k_routing_programRoute_in, vqy13k_routing_programRoute_out>(file, code, in)
        .status;
  }
  struct Reservation {
    int32_t status;
    uint32_t count;
    std::vector<vqbrig::RouteConflict> conflicts;
  };
  Reservation reserve(void* file, uint32_t routeId, uint32_t capacity = 4) {
    vqy13k_routing_reserveRoute_in in{};
    in.routeId = routeId;
    in.conflictsAddress = userAt(capacity * 16);
    in.conflictCapacity = capacity;
    const auto o = run<vqy13k_routing_reserveRoute_in, vqy13k_routing_reserveRoute_out>(
        file, VQY13K_IOCTL_routing_reserveRoute, in);
    Reservation r{o.status, o.conflictCount, {}};
    for (uint32_t i = 0; i < o.conflictCount && i < capacity; ++i) {
      r.conflicts.push_back(host::userReadAs<vqbrig::RouteConflict>(in.conflictsAddress + 16 * i));
    }
    return r;
  }
  struct Path {
    int32_t status;
    uint32_t length;
    std::vector<uint32_t> terminals;
    uint32_t after;   // the word after the capacity
  };
  Path path(void* file, uint32_t routeId, uint32_t capacity) {
    vqy13k_routing_getRouteTerminalPath_in in{};
    in.routeId = routeId;
    in.pathAddress = userAt(capacity * 4 + 4);
    in.pathCapacity = capacity;
    const auto o = run<vqy13k_routing_getRouteTerminalPath_in,
                       vqy13k_routing_getRouteTerminalPath_out>(
        file, VQY13K_IOCTL_routing_getRouteTerminalPath, in);
    Path p{o.status, o.pathLength, {}, host::userReadAs<uint32_t>(in.pathAddress + capacity * 4)};
    for (uint32_t i = 0; o.status == 0 && i < o.pathLength; ++i) {
      p.terminals.push_back(host::userReadAs<uint32_t>(in.pathAddress + 4 * i));
    }
    return p;
  }
  std::pair<int32_t, std::vector<uint8_t>> topographyName(void* file, uint32_t capacity) {
    vqy13k_routing_getTopographyName_in in{};
    in.nameAddress = userAt(capacity);
    in.nameCapacity = capacity;
    const auto o = run<vqy13k_routing_getTopographyName_in, vqy13k_routing_getTopographyName_out>(
        file, VQY13K_IOCTL_routing_getTopographyName, in);
    return {o.status, host::userRead(in.nameAddress, capacity + 1)};
  }
  int32_t resetTerminal(void* file, uint32_t terminal, uint32_t mode) {
    vqy13k_routing_resetTerminal_in in{};
    in.terminal = terminal;
    in.resetMode = mode;
    return run<vqy13k_routing_resetTerminal_in, vqy13k_routing_resetTerminal_out>(
               file, VQY13K_IOCTL_routing_resetTerminal, in)
        .status;
  }
  vqy13k_routing_calculateResetTerminal_out calculateReset(void* file, uint64_t key,
                                                           uint32_t terminal, uint32_t mode) {
    vqy13k_routing_calculateResetTerminal_in in{};
    in.key = key;
    in.first = terminal;
    in.second = mode;
    return run<vqy13k_routing_calculateResetTerminal_in, vqy13k_routing_calculateResetTerminal_out>(
        file, VQY13K_IOCTL_routing_calculateResetTerminal, in);
  }
  uint32_t version(void* file) {
    const auto o = run<vqy13k_routing_queryVersion_in, vqy13k_routing_queryVersion_out>(
        file, VQY13K_IOCTL_routing_queryVersion, vqy13k_routing_queryVersion_in{});
    EXPECT_EQ(o.status, 0);
    return o.version;
  }

  bool withRouting_ = true;
  host::RoutingMatrixModel matrix_{kSubsystem, kBase};
  RegisterPortRig rig_{matrix_};
  nVQKORAS100::tStatus portStatus_;
  vqregport::RegisterPort port_{&rig_.accessor, portStatus_};
  vqifw::Context context_;
  vqpxiroutingmatrix::PxiTriggerRoutingHost* host_ = nullptr;
  vqzorvikkbd::TriggerRouting routing_;
  EngineHostDouble engineHost_;
  std::vector<uint64_t> users_;
  void* a_ = nullptr;
  void* b_ = nullptr;
};

TEST_F(RoutingRequests, ARouteGoesFromCalculationThroughTheMatrixAndBack) {
  EXPECT_EQ(version(a_), 1u);
  EXPECT_EQ(version(b_), 1u);
  const uint32_t id = route(a_, 0xA, 42, 230);
  // Another session's route: reserve and program refused, the rest ignored.
  EXPECT_EQ(reserve(b_, id).status, kNotOwned);
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_programRoute, id), kNotOwned);
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_destroyRoute, id), 0);
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_unreserveRoute, id), 0);
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_unprogramRoute, id), 0);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_destroyRoute, 0xBAD), 0) << "an unknown id";
  EXPECT_TRUE(matrix_.writes().empty());

  const Reservation r = reserve(a_, id);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_programRoute, id), 0);
  EXPECT_EQ(matrix_.route(1536).sourceCode, 0x1202u) << "the route did not reach the matrix";
  // The path: its length first, then exactly that many terminals.
  const Path needed = path(a_, id, 0);
  EXPECT_EQ(needed.status, kTooSmall);
  ASSERT_GE(needed.length, 2u);
  EXPECT_EQ(needed.after, 0xA5A5A5A5u) << "written with too small a buffer";
  const Path p = path(b_, id, needed.length);
  EXPECT_EQ(p.status, 0);
  ASSERT_EQ(p.terminals.size(), needed.length);
  EXPECT_EQ(p.terminals.front(), 42u);
  EXPECT_EQ(p.terminals.back(), 230u);
  EXPECT_EQ(p.after, 0xA5A5A5A5u) << "written past the path";

  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_unprogramRoute, id), 0);
  EXPECT_EQ(matrix_.value(1536), 0u);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_unreserveRoute, id), 0);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_destroyRoute, id), 0);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_programRoute, id), kNotOwned) << "destroyed";
}

TEST_F(RoutingRequests, ConflictsComeBackWithTheReservationsError) {
  const uint32_t first = route(a_, 0xA, 88, 198);
  const uint32_t second = route(b_, 0xB, 179, 198);
  ASSERT_EQ(reserve(a_, first).status, 0);
  const Reservation refused = reserve(b_, second);
  EXPECT_EQ(refused.status, kRouteBlocked);
  ASSERT_EQ(refused.count, 1u);
  EXPECT_EQ(refused.conflicts[0].owner, 0xAu);
  EXPECT_EQ(refused.conflicts[0].routeId, first);
  // No room for the record: the count is the capacity, 0.
  const Reservation noRoom = reserve(b_, second, 0);
  EXPECT_EQ(noRoom.status, kRouteBlocked);
  EXPECT_EQ(noRoom.count, 0u);
  // Once the first is given back by its closing session, the second fits.
  close(a_);
  a_ = nullptr;
  EXPECT_EQ(reserve(b_, second).status, 0);
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_programRoute, second), 0);
}

TEST_F(RoutingRequests, TooSmallBuffersReportTheirNeed) {
  const Calculation none = calculate(a_, 0xA, 42, 230, 0);
  EXPECT_EQ(none.status, kTooSmall);
  EXPECT_EQ(none.count, 1u);
  const auto exact = topographyName(a_, static_cast<uint32_t>(kTopographyName.size()));
  EXPECT_EQ(exact.first, kTooSmall);
  EXPECT_EQ(exact.second, std::vector<uint8_t>(kTopographyName.size() + 1, 0xA5));
  const auto room = topographyName(a_, static_cast<uint32_t>(kTopographyName.size() + 1));
  EXPECT_EQ(room.first, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(room.second.data())), kTopographyName);
  EXPECT_EQ(room.second.back(), 0xA5);
}

TEST_F(RoutingRequests, TerminalResetsGoThroughTheSessionsResources) {
  const auto reset = calculateReset(a_, 0xA, 230, 0);
  EXPECT_EQ(reset.status, 0);
  ASSERT_NE(reset.routeId, 0u);
  // The reset route belongs to its session.
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_programRoute, reset.routeId), kNotOwned);
  EXPECT_EQ(resetTerminal(b_, 230, 0), 0);
  // Reserved, the reset route holds the terminal against another reset;
  // given back, the terminal resets again.
  EXPECT_EQ(reserve(a_, reset.routeId).status, 0);
  EXPECT_EQ(resetTerminal(b_, 230, 0), kTerminalReserved);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_unreserveRoute, reset.routeId), 0);
  EXPECT_EQ(resetTerminal(b_, 230, 0), 0);
  EXPECT_EQ(resetTerminal(b_, 288, 0), kNotOwned) << "an unknown terminal";
}

TEST_F(RoutingRequests, ASuspendDemotesEverySessionWithANotifierMessage) {
  const uint32_t id = route(a_, 0xA, 42, 230);
  ASSERT_EQ(reserve(a_, id).status, 0);
  ASSERT_EQ(createNotifier(a_, 0xC00C1E, kNotifierPort, 0x80000000u), 0);
  host::takeSocketMessages();
  ASSERT_TRUE(board()->suspendIO(vqzorvikkbd::nVQKORA000::tEventDescriptor(), 0, false));
  EXPECT_EQ(host::socketMessages(kNotifierPort).size(), 1u) << "no demotion message";
  board()->resumeIO(vqzorvikkbd::nVQKORA000::tEventDescriptor());
  // Demoted sessions stay without resources; a new one gets them.
  EXPECT_EQ(calculate(a_, 0xA, 42, 230).status, kNoResources);
  EXPECT_EQ(reserve(a_, id).status, kNoResources);
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_programRoute, id), kNoResources);
  EXPECT_EQ(path(b_, id, 4).status, kNoResources);
  EXPECT_EQ(topographyName(b_, 64).first, kNoResources);
  EXPECT_EQ(resetTerminal(b_, 230, 0), kNoResources);
  EXPECT_EQ(calculateReset(b_, 0xB, 230, 0).status, kNoResources);
  EXPECT_EQ(version(a_), 1u);
  void* fresh = openSession();
  EXPECT_EQ(calculate(fresh, 0xC, 88, 198).status, 0);
  close(fresh);
}

TEST_F(RoutingRequests, TheRegistrationListIsTabJoinedAtItsExactLength) {
  uint32_t words[16] = {};
  pix::RegisterWindow window(reinterpret_cast<uint64_t>(words), sizeof words);
  StandInWindowMap map(&window, 0, 0, 0xFFFFFFFFu);
  vqpelotools::tPixDispatcher registry;
  primitiveSetDoubleConfig().pixDispatcher = &registry;
  auto list = [&](size_t room) {
    vqy13k_pix_getRegistrationList_in in{};
    in.listAddress = userAt(room);
    const auto o = run<vqy13k_pix_getRegistrationList_in, vqy13k_pix_getRegistrationList_out>(
        a_, VQY13K_IOCTL_pix_getRegistrationList, in);
    EXPECT_EQ(o.status, 0);
    return host::userRead(in.listAddress, room + 1);
  };
  auto bytes = [](const std::string& text, size_t pad) {
    std::vector<uint8_t> b(text.begin(), text.end());
    b.resize(text.size() + pad, 0xA5);
    return b;
  };
  EXPECT_EQ(list(4), bytes("", 5)) << "an empty registry writes nothing";
  nVQKORAS100::tStatus status;
  registry.add("AlphaRegMap", &map, status);
  EXPECT_EQ(list(11), bytes("AlphaRegMap", 1));
  registry.add("BetaRegMap", &map, status);
  registry.add("GammaRegMap", &map, status);
  ASSERT_EQ(status.getCode(), 0);
  const std::string joined = "AlphaRegMap\tBetaRegMap\tGammaRegMap";
  EXPECT_EQ(list(joined.size()), bytes(joined, 1));
  // The size request counts a terminator the list does not write.
  const auto size = run<vqy13k_pix_getSizeOfRegistrationList_in,
                        vqy13k_pix_getSizeOfRegistrationList_out>(
      a_, VQY13K_IOCTL_pix_getSizeOfRegistrationList, vqy13k_pix_getSizeOfRegistrationList_in{});
  EXPECT_EQ(size.size, joined.size() + 1);
  primitiveSetDoubleConfig().pixDispatcher = nullptr;
}

// An FPGA without a routing subsystem: nothing is handed over.
class RoutingRequestsWithoutRouting : public RoutingRequests {
 protected:
  void SetUp() override {
    withRouting_ = false;
    RoutingRequests::SetUp();
  }
};

TEST_F(RoutingRequestsWithoutRouting, EveryRoutingOperationReportsNoResources) {
  EXPECT_EQ(version(a_), 1u);
  const Calculation c = calculate(a_, 0xA, 42, 230);
  EXPECT_EQ(c.status, kNoResources);
  EXPECT_EQ(calculateReset(a_, 0xA, 230, 0).status, kNoResources);
  EXPECT_EQ(calculateReset(a_, 0xA, 230, 0).routeId, 0u);
  EXPECT_EQ(reserve(a_, 1).status, kNoResources);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_programRoute, 1), kNoResources);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_destroyRoute, 1), 0);
}

}  // namespace
}  // namespace vqtest
