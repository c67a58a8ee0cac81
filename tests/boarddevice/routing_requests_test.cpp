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
#include "routingClient.h"
#include "source/hxfpga/TriggerRoutingSteps.h"
#include "vqifw/Context.h"
#include "vqregport/RegisterPort.h"

namespace vqtest {
namespace {

// The matrix model and the context are both given this subsystem and base. They must agree, or the
// route writes would miss the registers the tests read back.
constexpr uint8_t kSubsystem = 3;
constexpr uint64_t kBase = 0x400;

// Sessions a_ and b_ run over one shared set of routing resources, so a test can play one
// session's routes against the other's. The members are built in declaration order, which matters
// here: the rig takes the matrix, and the port takes the rig's accessor and portStatus_.
class RoutingRequests : public RoutingClient<BoardDeviceTest> {
 protected:
  void SetUp() override {
    RoutingClient::SetUp();
    // Read here, before the device starts, so a derived fixture has to clear the flag before it
    // calls this SetUp.
    if (withRouting_) buildRouting();
    // Must be set before bind(), because the board device takes the engine host's resources while
    // it starts.
    primitiveSetDoubleConfig().engineHost = &engineHost_;
    ASSERT_EQ(bind(), 0);
    a_ = openSession();
    b_ = openSession();
  }
  // Takes things down in reverse: sessions, then the device, then the routing resources they use.
  // The routing was built from host_, so it is destroyed before host_ is deleted. Without routing,
  // host_ is null and its delete does nothing.
  void TearDown() override {
    closeAll();
    remove();
    release();
    primitiveSetDoubleConfig().engineHost = nullptr;
    // The name-list test points this at a local registry. A fatal assertion there returns before
    // the test's own reset, so the pointer is cleared here as well.
    primitiveSetDoubleConfig().pixDispatcher = nullptr;
    vqzorvikkbd::destroyTriggerRouting(routing_);
    delete host_;
    RoutingClient::TearDown();
  }
  void buildRouting() {
    context_.assign(kSubsystem, kBase, 103, 0, 4, 3);
    nVQKORAS100::tStatus status;
    host_ = vqzorvikkbd::buildPxiTriggerRoutingHost(&port_, &context_, status);
    vqzorvikkbd::buildTriggerRouting(host_, routing_, status);
    ASSERT_EQ(status.getCode(), 0);
    engineHost_.routingResources = routing_.resources;
    // Drops whatever building the resources wrote, so that a later check for an empty write log
    // speaks for the requests alone.
    matrix_.clearLog();
  }
  // Nulls each handle after closing it, and skips null ones. A test that closes a session itself
  // must null the member too, or TearDown would close it a second time.
  void closeAll() {
    for (void** f : {&a_, &b_}) {
      if (*f != nullptr) close(*f);
      *f = nullptr;
    }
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
  void* a_ = nullptr;
  void* b_ = nullptr;
};

TEST_F(RoutingRequests, ARouteGoesFromCalculationThroughTheMatrixAndBack) {
  EXPECT_EQ(version(a_), 1u);
  EXPECT_EQ(version(b_), 1u);
  // 42 and 230 are the two ends of the route: the path read further down has to list them first
  // and last.
  const uint32_t id = route(a_, 0xA, 42, 230);
  // Another session's route: reserve and program refused, the rest ignored.
  EXPECT_EQ(reserve(b_, id).status, kNotOwned);
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_programRoute, id), kNotOwned);
  // A status of 0 does not mean that the route was destroyed. That a_ can still reserve and
  // program the same id below shows that b_'s three requests changed nothing.
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_destroyRoute, id), 0);
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_unreserveRoute, id), 0);
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_unprogramRoute, id), 0);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_destroyRoute, 0xBAD), 0) << "an unknown id";
  // Calculating a route and the refused or ignored requests must not touch the matrix; programming
  // is what writes it.
  EXPECT_TRUE(matrix_.writes().empty());

  const Reservation r = reserve(a_, id);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_programRoute, id), 0);
  EXPECT_EQ(matrix_.route(1536).sourceCode, 0x1202u) << "the route did not reach the matrix";
  // The path: its length first, then exactly that many terminals.
  const Path needed = path(a_, id, 0);
  // A capacity of 0 serves as the size query: the status is an error, yet the length is still
  // filled in for the second call.
  EXPECT_EQ(needed.status, kTooSmall);
  ASSERT_GE(needed.length, 2u);
  EXPECT_EQ(needed.after, 0xA5A5A5A5u) << "written with too small a buffer";
  // Read through b_, which does not own the route: unlike reserve and program, the path request is
  // not tied to the owner.
  const Path p = path(b_, id, needed.length);
  EXPECT_EQ(p.status, 0);
  // Fatal on purpose: together with the length of at least 2 checked above, it makes front() and
  // back() below valid.
  ASSERT_EQ(p.terminals.size(), needed.length);
  EXPECT_EQ(p.terminals.front(), 42u);
  EXPECT_EQ(p.terminals.back(), 230u);
  EXPECT_EQ(p.after, 0xA5A5A5A5u) << "written past the path";

  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_unprogramRoute, id), 0);
  // Unprogramming alone clears the register, while the route is still reserved; giving back the
  // reservation comes after it.
  EXPECT_EQ(matrix_.value(1536), 0u);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_unreserveRoute, id), 0);
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_destroyRoute, id), 0);
  // A destroyed id gives the same code as a route of another session, so callers can't tell the
  // two cases apart.
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_programRoute, id), kNotOwned) << "destroyed";
}

// Both routes end at terminal 198 but start at different ones, 88 and 179, so they can't be
// reserved together. Calculating both succeeds; the conflict shows up at the reservation.
TEST_F(RoutingRequests, ConflictsComeBackWithTheReservationsError) {
  const uint32_t first = route(a_, 0xA, 88, 198);
  const uint32_t second = route(b_, 0xB, 179, 198);
  ASSERT_EQ(reserve(a_, first).status, 0);
  // The conflict report has to lead back to the holder: the value 0xA that a_ calculated with, and
  // the id of its route.
  expectBlockedBy(reserve(b_, second), 0xA, first);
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
  // With room for 0 results the count reports the need, 1, rather than the number written.
  EXPECT_EQ(none.count, 1u);
  // Room for the characters but not for the terminator is too little. The helper hands back one
  // byte more than the room, and all of them must still hold the 0xA5 fill: no partial name is
  // written.
  const auto exact = topographyName(a_, static_cast<uint32_t>(kTopographyName.size()));
  EXPECT_EQ(exact.first, kTooSmall);
  EXPECT_EQ(exact.second, std::vector<uint8_t>(kTopographyName.size() + 1, 0xA5));
  const auto room = topographyName(a_, static_cast<uint32_t>(kTopographyName.size() + 1));
  EXPECT_EQ(room.first, 0);
  // Building the string from a char pointer stops at the first zero byte, so this also proves that
  // the terminator was written; the byte after it must keep its fill.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(room.second.data())), kTopographyName);
  EXPECT_EQ(room.second.back(), 0xA5);
}

TEST_F(RoutingRequests, TerminalResetsGoThroughTheSessionsResources) {
  const auto reset = calculateReset(a_, 0xA, 230, 0);
  EXPECT_EQ(reset.status, 0);
  ASSERT_NE(reset.routeId, 0u);
  // The reset route belongs to its session.
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_programRoute, reset.routeId), kNotOwned);
  // b_ can reset terminal 230 although a_ has calculated a reset route for it: a calculation holds
  // nothing until it is reserved.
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
  // Empties the message queue, so the single message counted below comes from the suspend. One is
  // expected because a_ has a notifier and b_ has none.
  host::takeSocketMessages();
  ASSERT_TRUE(board()->suspendIO(vqzorvikkbd::nVQKORA000::tEventDescriptor(), 0, false));
  EXPECT_EQ(host::socketMessages(kNotifierPort).size(), 1u) << "no demotion message";
  board()->resumeIO(vqzorvikkbd::nVQKORA000::tEventDescriptor());
  // Demoted sessions stay without resources; a new one gets them.
  EXPECT_EQ(calculate(a_, 0xA, 42, 230).status, kNoResources);
  EXPECT_EQ(reserve(a_, id).status, kNoResources);
  // b_ does not own this route, yet the answer is kNoResources and not kNotOwned: missing
  // resources are reported ahead of ownership.
  EXPECT_EQ(byId(b_, VQY13K_IOCTL_routing_programRoute, id), kNoResources);
  EXPECT_EQ(path(b_, id, 4).status, kNoResources);
  EXPECT_EQ(topographyName(b_, 64).first, kNoResources);
  EXPECT_EQ(resetTerminal(b_, 230, 0), kNoResources);
  EXPECT_EQ(calculateReset(b_, 0xB, 230, 0).status, kNoResources);
  EXPECT_EQ(version(a_), 1u);
  // Resuming does not give the old sessions their resources back; a client has to open a new
  // session to route again.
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
  // The request is given an address but no capacity, so the caller must provide enough room.
  // Reading room + 1 bytes shows whether anything was written past the expected text.
  auto list = [&](size_t room) {
    vqy13k_pix_getRegistrationList_in in{};
    in.listAddress = userAt(room);
    const auto o = run<vqy13k_pix_getRegistrationList_in, vqy13k_pix_getRegistrationList_out>(
        a_, VQY13K_IOCTL_pix_getRegistrationList, in);
    EXPECT_EQ(o.status, 0);
    return host::userRead(in.listAddress, room + 1);
  };
  // The expected buffer: the text followed by `pad` bytes of the 0xA5 fill, which the request must
  // leave alone.
  auto bytes = [](const std::string& text, size_t pad) {
    std::vector<uint8_t> b(text.begin(), text.end());
    b.resize(text.size() + pad, 0xA5);
    return b;
  };
  EXPECT_EQ(list(4), bytes("", 5)) << "an empty registry writes nothing";
  nVQKORAS100::tStatus status;
  registry.add("AlphaRegMap", &map, status);
  // A single name has no tab after it: 11 characters, then the untouched fill byte.
  EXPECT_EQ(list(11), bytes("AlphaRegMap", 1));
  registry.add("BetaRegMap", &map, status);
  registry.add("GammaRegMap", &map, status);
  ASSERT_EQ(status.getCode(), 0);
  // Lengths 11, 10 and 11 with two tabs make 34 characters, so the size request below must answer
  // 35.
  const std::string joined = "AlphaRegMap\tBetaRegMap\tGammaRegMap";
  EXPECT_EQ(list(joined.size()), bytes(joined, 1));
  // The size request counts a terminator the list does not write.
  const auto size = run<vqy13k_pix_getSizeOfRegistrationList_in,
                        vqy13k_pix_getSizeOfRegistrationList_out>(
      a_, VQY13K_IOCTL_pix_getSizeOfRegistrationList, vqy13k_pix_getSizeOfRegistrationList_in{});
  EXPECT_EQ(size.size, joined.size() + 1);
  // The registry is a local of this test, so the shared configuration must drop its address before
  // it goes out of scope.
  primitiveSetDoubleConfig().pixDispatcher = nullptr;
}

// An FPGA without a routing subsystem: nothing is handed over.
class RoutingRequestsWithoutRouting : public RoutingRequests {
 protected:
  // The flag has to be cleared first, since the base SetUp both reads it and binds the device.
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
  // Destroying still answers 0 without resources, where programming the same id fails: a client
  // can clean up without handling an error.
  EXPECT_EQ(byId(a_, VQY13K_IOCTL_routing_destroyRoute, 1), 0);
}

}  // namespace
}  // namespace vqtest
