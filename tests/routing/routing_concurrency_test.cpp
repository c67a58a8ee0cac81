// Sessions on kernel threads calculating, reserving, programming and
// destroying routes, opening and closing, while the device takes the
// routing resources away and hands them back (suspend and resume). Lock
// order: manager, session, resources.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "driverDoubles/routingDoubles.h"
#include "host/userMemory.h"
#include "kernel_thread.h"
#include "vqbrig/routing-resources/ZorvikRoutingResources.h"
#include "vqbrig/session/RoutingResourcesManager.h"

namespace routingtest {
namespace {

// Codes a session may meet while the resources come and go: success, resources taken away
// (-52020), a conflicting reservation (-89137), and a refused request (-52005), such as
// programming a route the session does not own.
bool expectedCode(int64_t code) {
  return code == 0 || code == -52020 || code == -89137 || code == -52005;
}

TEST(RoutingConcurrency, SessionsRunWhileResourcesComeAndGo) {
  RecordingRouteProgrammer programmer;
  nVQKORAS100::tStatus status;
  vqbrig::RoutingResourcesManager manager(status);
  auto* resources = zorvikTriggerRouting::RoutingResources::create(&programmer, status);
  ASSERT_EQ(status.getCode(), 0);
  manager.setRoutingResources(resources);
  // Counted atomically, since several threads add to it. The total is checked on the main thread
  // at the end.
  std::atomic<int> unexpected{0};

  // Thread n routes 42 + n to 230 + n, so thread 2 routes 44 to 232. Each round opens a new
  // session, because one that has lost its resources does not get them back when the manager does.
  auto sessionLoop = [&](uint32_t n) {
    const uint64_t user = host::userAlloc(4 * sizeof(vqbrig::RoutePossibilityBase));
    for (int round = 0; round < 40; ++round) {
      nVQKORAS100::tStatus open;
      vqbrig::RoutingSession session(&manager, open);
      vqzorvikkbd::nVQKORA000::tUserBuffer buffer(nullptr, user, 4 * sizeof(vqbrig::RoutePossibilityBase),
                                                  open);
      vqbrig::KORAUserBufferWrapper out(&buffer);
      vqbrig::RouteCalculationSeedBase seed{42 + n, 0, 0, {}};
      uint32_t target = 230 + n;
      uint32_t count = 4;
      nVQKORAS100::tStatus s;
      session.calculateRoute(n, &seed, 1, &target, 1, 0, out, count, s);
      if (!expectedCode(s.getCode())) ++unexpected;
      // No route to work with, so the round ends here. Leaving the loop body closes the session.
      if (s.getCode() != 0 || count != 1) continue;
      const uint32_t id = host::userReadAs<vqbrig::RoutePossibilityBase>(user).routeId;
      // Capacity 0: the loop wants no conflict records, only the outcome.
      uint32_t conflicts = 0;
      session.reserveRoute(id, out, conflicts, s);
      session.programRoute(id, s);
      if (!expectedCode(s.getCode())) ++unexpected;
      // The two conditions mix the ways a route can end. Round 0 unprograms and destroys, round 2
      // only destroys, round 3 only unprograms, and round 1 leaves a possibly programmed route to
      // the closing session.
      if (round % 3 == 0) session.unprogramRoute(id);
      if (round % 2 == 0) session.destroyRoute(id);
      // Closing the session destroys what is left.
    }
    host::userFree(user);
  };
  {
    std::vector<std::unique_ptr<vqtest::KernelThread>> threads;
    for (uint32_t n = 0; n < 3; ++n) {
      // n is captured by value, as the loop variable changes while the thread runs.
      threads.push_back(std::make_unique<vqtest::KernelThread>([&, n] { sessionLoop(n); }));
    }
    threads.push_back(std::make_unique<vqtest::KernelThread>([&] {
      for (int i = 0; i < 20; ++i) {
        manager.clearRoutingResources();
        // Each pass ends with the resources in place, which is why the main thread must clear them
        // once more before destroying them.
        manager.setRoutingResources(resources);
      }
    }));
  }
  manager.clearRoutingResources();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(resources->database().size(), 0u);
  for (uint32_t e = 0; e < zorvikTriggerRouting::kEdgeCount; ++e) {
    // A reservation left on an edge would mean that some route went away without giving its edges
    // back.
    ASSERT_EQ(resources->edgeState(e).reservations, 0u) << "edge " << e;
  }
  destroyResources(resources);
}

}  // namespace
}  // namespace routingtest
