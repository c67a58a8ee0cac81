// Model events: work a simulated device does at a simulated time, run inside
// the bubble at exactly that time, in a fixed order, whoever else runs.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host/iomem.h"
#include "host/modelEvents.h"
#include "host/time.h"
#include "host/violations.h"
#include "kernel_thread.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace {

using vqtest::KernelThread;

constexpr uint64_t kUs = 1000;

TEST(ModelEvents, RunWhileTheOnlyThreadSleepsAtExactlyTheirTime) {
  host::SimulatedTime sim;
  const uint64_t t0 = host::nowNs();
  std::vector<uint64_t> seen;
  host::scheduleModelEvent(t0 + 500 * kUs, [&] { seen.push_back(host::nowNs() - t0); });
  host::scheduleModelEventAfter(200 * kUs, [&] { seen.push_back(host::nowNs() - t0); });
  EXPECT_EQ(host::pendingModelEvents(), 2u);
  nVQKIX250_sleepTimeout(1000);
  EXPECT_EQ(seen, (std::vector<uint64_t>{200 * kUs, 500 * kUs}));
  EXPECT_EQ(host::nowNs(), t0 + 1000 * kUs);
  EXPECT_EQ(host::pendingModelEvents(), 0u);
}

// The reproduction: a device acting at 500 us is seen by a register-only
// spin at exactly that time, round after round: a model event alone; one
// with company (a thread spinning on the clock across it and one sleeping
// to a time near it); and a device played by a sleeping thread, whose wake
// the spin must not run past.
enum class Actor { kEvent, kEventWithCompany, kSleepingThread };

void spinUntilTheDeviceActs(int rounds, Actor actor) {
  host::SimulatedTime sim;
  host::RegisterWindow window("status", 0x10);
  const volatile void* status = window.memory();
  for (int round = 0; round < rounds; ++round) {
    window.store32(0, 0);
    const uint64_t due = host::nowNs() + 500 * kUs;
    std::vector<std::unique_ptr<KernelThread>> threads;
    if (actor == Actor::kSleepingThread) {
      threads.push_back(std::make_unique<KernelThread>([&] {
        nVQKIX250_sleepTimeout(500);
        window.store32(0, 1);
      }));
    } else {
      host::scheduleModelEvent(due, [&] { window.store32(0, 1); });
    }
    if (actor == Actor::kEventWithCompany) {
      threads.push_back(std::make_unique<KernelThread>([] {
        const uint64_t until = nVQKIX1_getMonotonicCounter() + 700 * kUs;
        while (nVQKIX1_getMonotonicCounter() < until) {
        }
      }));
      threads.push_back(std::make_unique<KernelThread>(
          [round] { nVQKIX250_sleepTimeout(static_cast<uint32_t>(490 + round % 20)); }));
    }
    uint64_t reads = 0;
    while (nVQKIX100_memoryRead32(status) == 0) ++reads;
    ASSERT_EQ(host::nowNs(), due) << "round " << round;
    ASSERT_GT(reads, 0u);
  }
}

TEST(ModelEvents, ARegisterSpinSeesTheEventAtExactlyItsTime) {
  spinUntilTheDeviceActs(1000, Actor::kEvent);
}

TEST(ModelEvents, ARegisterSpinSeesTheEventAtExactlyItsTimeWithCompany) {
  spinUntilTheDeviceActs(50, Actor::kEventWithCompany);
}

TEST(ModelEvents, ARegisterSpinSeesASleepingThreadsWriteAtExactlyItsTime) {
  spinUntilTheDeviceActs(1000, Actor::kSleepingThread);
}

TEST(ModelEvents, ARegisterOnlySpinMovesTimeUntilTheModelActs) {
  host::SimulatedTime sim;
  host::RegisterWindow window("status", 0x10);
  const uint64_t due = host::nowNs() + 3000000000ull;   // 3 s: far beyond quanta
  host::scheduleModelEvent(due, [&] { window.store32(4, 0x80); });
  uint64_t reads = 0;
  while ((nVQKIX100_memoryRead32(window.memory() + 4) & 0x80) == 0) ++reads;
  EXPECT_EQ(host::nowNs(), due);
  EXPECT_LT(reads, 10000u);   // the steps grew while nothing changed
}

TEST(ModelEvents, EqualTimesRunInSchedulingOrderAndCancelledOnesNever) {
  host::SimulatedTime sim;
  const uint64_t at = host::nowNs() + 10 * kUs;
  std::string order;
  host::scheduleModelEvent(at, [&] {
    order += 'a';
    // Scheduled by an event for the same instant: runs in this instant, after it.
    host::scheduleModelEvent(host::nowNs(), [&] { order += 'c'; });
  });
  const host::ModelEventId b = host::scheduleModelEvent(at, [&] { order += 'b'; });
  const host::ModelEventId x = host::scheduleModelEvent(at, [&] { order += 'x'; });
  host::scheduleModelEvent(at - 5 * kUs, [&] { order += '0'; });
  EXPECT_TRUE(host::cancelModelEvent(x));
  EXPECT_FALSE(host::cancelModelEvent(x));
  nVQKIX250_sleepTimeout(20);
  EXPECT_EQ(order, "0abc");
  EXPECT_FALSE(host::cancelModelEvent(b));   // it has run
}

TEST(ModelEvents, AnEventWakesAWaiterAndTheWaiterRunsAtItsTime) {
  host::SimulatedTime sim;
  nVQKIX100_tSingleUseEvent event{};
  ASSERT_EQ(nVQKIX100_initializeSingleUseEvent(&event), 0);
  const uint64_t due = host::nowNs() + 250 * kUs;
  host::scheduleModelEvent(due, [&] {
    EXPECT_TRUE(host::inModelEvent());
    nVQKIX100_releaseSingleUseEvent(&event);
  });
  EXPECT_EQ(nVQKIX100_waitForSingleUseEvent(&event), 0);
  EXPECT_EQ(host::nowNs(), due);
  EXPECT_FALSE(host::inModelEvent());
}

TEST(ModelEvents, AnEventThatBlocksIsReported) {
  host::SimulatedTime sim;
  host::scheduleModelEventAfter(kUs, [] { nVQKIX250_sleepTimeout(10); });
  nVQKIX250_sleepTimeout(5);
  const std::vector<std::string> v = host::takeViolations();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NE(v[0].find("a model event blocks"), std::string::npos) << v[0];
}

TEST(ModelEvents, OutsideSimulatedTimeAnEventRunsAtOnce) {
  bool ran = false;
  const host::ModelEventId id = host::scheduleModelEventAfter(1000000, [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(host::cancelModelEvent(id));
}

TEST(ModelEvents, PendingEventsDieWithSimulatedTime) {
  bool ran = false;
  {
    host::SimulatedTime sim;
    host::scheduleModelEventAfter(kUs, [&] { ran = true; });
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(host::pendingModelEvents(), 0u);
}

TEST(ModelEvents, AWindowReadsAllOnesFromItsFaultTime) {
  host::SimulatedTime sim;
  host::RegisterWindow window("bar0", 0x100);
  window.store32(8, 0x1234);
  const uint64_t from = host::nowNs() + 100 * kUs;
  host::readAllOnesFrom(window, from);
  const volatile uint8_t* base = window.memory();
  uint32_t last = 0;
  uint64_t lastGoodAt = 0;
  while ((last = nVQKIX100_memoryRead32(base + 8)) == 0x1234) lastGoodAt = host::nowNs();
  EXPECT_EQ(last, 0xFFFFFFFFu);
  EXPECT_LT(lastGoodAt, from);
  EXPECT_EQ(host::nowNs(), from);
  EXPECT_EQ(nVQKIX100_memoryRead16(base + 8), 0xFFFFu);
  EXPECT_EQ(window.load32(8), 0x1234u);   // the memory itself is unchanged
}

}  // namespace
