// The stand-in kernel's simulated time with several threads: the clock
// jumps only when every bubble thread is blocked, spinning moves it, timed
// waits race signals, and a bubble that cannot progress is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/faults.h"
#include "host/iomem.h"
#include "host/violations.h"
#include "kernel_thread.h"
#include "host/threads.h"
#include "host/time.h"
#include "vqkora/dvx/nDVX.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace {

using vqtest::KernelThread;

struct Event {
  nVQKIX100_tSingleUseEvent raw{};
  Event() { EXPECT_EQ(nVQKIX100_initializeSingleUseEvent(&raw), 0); }
  void signal() { nVQKIX100_releaseSingleUseEvent(&raw); }
  int32_t wait() { return nVQKIX100_waitForSingleUseEvent(&raw); }
};

TEST(SimulatedTime, SleepsPassAtOnceAndInDeadlineOrder) {
  host::SimulatedTime sim;
  const uint64_t t0 = host::nowNs();
  std::mutex m;
  std::vector<std::pair<std::string, uint64_t>> wakes;
  auto note = [&](const char* who) {
    std::lock_guard<std::mutex> lock(m);
    wakes.emplace_back(who, host::nowNs() - t0);
  };
  {
    KernelThread a([&] { nVQKIX250_sleepTimeout(30000); note("a"); });
    KernelThread b([&] { nVQKIX250_sleepTimeout(10000); note("b"); });
    nVQKIX250_sleepTimeout(20000);
    note("main");
  }
  // A minute passes in no real time at all.
  nVQKIX250_sleepTimeout(60u * 1000 * 1000);
  note("minute");
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"b", 10000000}, {"main", 20000000}, {"a", 30000000}, {"minute", 60030000000}};
  EXPECT_EQ(wakes, expected);
}

TEST(SimulatedTime, ClockDoesNotJumpWhileABubbleThreadRuns) {
  host::SimulatedTime sim;
  const uint64_t t0 = host::nowNs();
  std::atomic<uint64_t> seenByWorker{0};
  Event parked;
  KernelThread worker([&] {
    // Real work that reads no clock: the sleeping main thread must not
    // wake meanwhile, whatever the machine's load.
    volatile uint64_t sink = 0;
    for (int i = 0; i < 200000; ++i) sink = sink + static_cast<uint64_t>(i);
    seenByWorker = host::nowNs();
    parked.wait();
  });
  nVQKIX250_sleepTimeout(1000000);
  EXPECT_EQ(seenByWorker.load(), t0);
  EXPECT_EQ(host::nowNs(), t0 + 1000000000ull);
  parked.signal();
}

TEST(SimulatedTime, ReadingTheClockAdvancesItAndWakesDueSleepersAtTheirTime) {
  host::SimulatedTime sim;
  const uint64_t first = nVQKIX1_getMonotonicCounter();
  EXPECT_EQ(nVQKIX1_getMonotonicCounter(), first + host::kQuantumNs);
  nVQKIX200_yield();
  EXPECT_EQ(host::nowNs(), first + 2 * host::kQuantumNs);

  std::atomic<bool> woke{false};
  std::atomic<uint64_t> wokeAt{0};
  const uint64_t start = host::nowNs();
  KernelThread sleeper([&] {
    nVQKIX250_sleepTimeout(50);
    wokeAt = host::nowNs();
    woke = true;
  });
  host::settle();   // the sleeper is asleep; settling moved no time
  EXPECT_EQ(host::nowNs(), start);
  uint64_t reads = 0;
  while (!woke) {
    nVQKIX1_getMonotonicCounter();
    ++reads;
  }
  EXPECT_GE(reads, 50u);
  EXPECT_EQ(wokeAt.load(), start + 50000);   // not late, however long the OS took
}

// A lone spin with nothing pending: one quantum per read for the first
// 4 ms, then steps of 1/64 of the spin so far, so a timed-out poll ends at
// most 1/64 of its length late, in few reads; a register write (something
// changed) brings the steps back to one quantum.
TEST(SimulatedTime, StepsOfALoneSpinStayWithinASixtyFourthOfTheSpin) {
  host::SimulatedTime sim;
  host::RegisterWindow window("regs", 0x10);
  struct Case {
    uint64_t durationNs;
    uint64_t maxReads;
  };
  const Case cases[] = {{1000000, 1001}, {10000000, 4100}, {5000000000ull, 5000}};
  for (const Case& c : cases) {
    nVQKIX100_memoryWrite32(window.memory(), 1);   // a fresh spin
    const uint64_t start = nVQKIX1_getMonotonicCounter();
    uint64_t reads = 0;
    uint64_t now = start;
    while (now - start < c.durationNs) {
      now = nVQKIX1_getMonotonicCounter();
      ++reads;
    }
    const uint64_t late = now - start - c.durationNs;
    EXPECT_LE(late, std::max<uint64_t>(1000, c.durationNs / 64)) << c.durationNs;
    EXPECT_LE(reads, c.maxReads) << c.durationNs;
  }
  nVQKIX100_memoryWrite32(window.memory(), 2);
  const uint64_t a = nVQKIX1_getMonotonicCounter();
  EXPECT_EQ(nVQKIX1_getMonotonicCounter() - a, 1000u);
}

TEST(SimulatedTime, TimerCountAndTimeOfDayFollowTheClock) {
  host::SimulatedTime sim;
  EXPECT_EQ(nVQKIX100_getTimerInterval(), host::kTimerIntervalUs);
  const uint64_t c0 = nVQKIX110_getTimerCount();
  nVQKIX100_sleepTimeout(3);   // three timer counts
  EXPECT_EQ(nVQKIX110_getTimerCount(), c0 + 3);
  uint64_t s = 0, us = 0;
  nVQKIX250_sleepTimeout(2500000);
  nVQKIX100_getTimeOfDay(&s, &us);
  const uint64_t elapsed = host::nowNs() - host::kSimulatedStartNs;
  EXPECT_EQ(s, host::kSimulatedEpochSeconds + elapsed / 1000000000);
  EXPECT_EQ(us, elapsed % 1000000000 / 1000);
}

TEST(SimulatedTime, SettleLetsOtherThreadsRunToTheirNextWait) {
  host::SimulatedTime sim;
  std::atomic<int> steps{0};
  Event go;
  KernelThread worker([&] {
    steps = 1;
    go.wait();
    steps = 2;
    nVQKIX250_sleepTimeout(5000000);
    steps = 3;
  });
  host::settle();
  EXPECT_EQ(steps.load(), 1);
  go.signal();
  host::settle();
  EXPECT_EQ(steps.load(), 2);   // asleep: settling does not move the clock
  worker.join();
  EXPECT_EQ(steps.load(), 3);
}

TEST(SimulatedTime, KernelMutexHandsOverInArrivalOrder) {
  host::SimulatedTime sim;
  void* mutex = nVQKIX150_createMutex();
  ASSERT_NE(mutex, nullptr);
  std::mutex m;
  std::vector<int> order;
  nVQKIX150_acquireMutex(mutex);
  std::vector<std::unique_ptr<KernelThread>> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(std::make_unique<KernelThread>([&, i] {
      nVQKIX150_acquireMutex(mutex);
      {
        std::lock_guard<std::mutex> lock(m);
        order.push_back(i);
      }
      nVQKIX150_releaseMutex(mutex);
    }));
    host::settle();   // thread i queues before thread i+1 starts
  }
  nVQKIX150_releaseMutex(mutex);
  threads.clear();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  nVQKIX150_destroyMutex(mutex);
}

TEST(SimulatedTime, NamedThreadsAreListedWhileAlive) {
  host::SimulatedTime sim;
  Event release;
  KernelThread worker([&] { release.wait(); }, "vqy13k");
  const std::vector<std::string> names = host::liveKernelThreadNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "vqy13k"), names.end());
  release.signal();
  worker.join();
  const std::vector<std::string> after = host::liveKernelThreadNames();
  EXPECT_EQ(std::find(after.begin(), after.end(), "vqy13k"), after.end());
}

TEST(SimulatedTime, InterruptEndsTheCurrentOrNextInterruptibleWait) {
  host::SimulatedTime sim;
  std::atomic<int32_t> first{1}, second{1}, plain{1};
  Event a, b, c, next;
  KernelThread worker([&] {
    first = nVQKIX100_waitForSingleUseEventInterruptible(&a.raw);
    next.wait();
    // An interrupt posted while the thread was not in an interruptible
    // wait ends the next one; a plain wait ignores it.
    plain = nVQKIX100_waitForSingleUseEventTimeout(&c.raw, 1000, nullptr);
    second = nVQKIX100_waitForSingleUseEventTimeoutInterruptible(&b.raw, 1000000, nullptr);
  });
  host::settle();
  EXPECT_TRUE(host::interruptThread(worker.handle()));
  host::settle();
  EXPECT_LT(first.load(), 0);
  EXPECT_TRUE(host::interruptThread(worker.handle()));
  next.signal();
  worker.join();
  EXPECT_LT(plain.load(), 0);    // timed out after 1 ms, without a context
  EXPECT_LT(second.load(), 0);   // interrupted, not timed out
  EXPECT_FALSE(host::interruptThread(0x1234));
}

struct RaceShared {
  void* lock = nVQKIX100_createSpinLock();
  bool linked = true;
  int unlinks = 0;
  bool timedOut = false;
  Event event;
};

void unlinkWaiter(RaceShared& s, bool byTimeout) {
  const uint64_t state = nVQKIX110_acquireSpinLockInterrupt(s.lock);
  if (s.linked) {
    s.linked = false;
    ++s.unlinks;
    s.timedOut = byTimeout;
    s.event.signal();
  }
  nVQKIX110_releaseSpinLockInterrupt(s.lock, state);
}

// The driver's pattern: the waker and the time-out callback both try to
// unlink the waiter under the object's lock; exactly one must succeed and
// the wait must end either way.
TEST(SimulatedTime, TimedWaitRacingASignalEndsOnceWithOneUnlink) {
  host::SimulatedTime sim;
  for (int offset = -3; offset <= 3; ++offset) {
    for (int round = 0; round < 20; ++round) {
      RaceShared shared;
      nVQKIX100_tTimeoutContext context{&shared, nullptr, [](void* object, void*) {
                                          unlinkWaiter(*static_cast<RaceShared*>(object), true);
                                        }};
      KernelThread waker([&] {
        nVQKIX250_sleepTimeout(static_cast<uint32_t>(100 + offset));
        unlinkWaiter(shared, false);
      });
      EXPECT_EQ(nVQKIX100_waitForSingleUseEventTimeout(&shared.event.raw, 100, &context), 0);
      waker.join();
      EXPECT_EQ(shared.unlinks, 1) << offset;
      if (offset != 0) {
        EXPECT_EQ(shared.timedOut, offset > 0) << offset;
      }
      nVQKIX100_destroySpinLock(shared.lock);
    }
  }
}

// Equal deadlines go by arrival: the wait begun earlier in simulated time
// first, and of waits begun at one instant the one of the thread created
// first. A signal racing a time-out at one instant therefore always ends the
// same way, whatever the machine does.
TEST(SimulatedTime, ASignalAndATimeOutAtOneInstantGoByArrivalOrder) {
  host::SimulatedTime sim;
  struct Case {
    uint32_t waiterDelayUs;   // before the 100 us wait begins
    bool timedOut;
  };
  // Waiter (the main thread, created first) and waker begin at one instant:
  // the waiter's time-out comes first. The waiter beginning later: the
  // waker's signal does.
  const Case cases[] = {{0, true}, {10, false}};
  for (const Case& c : cases) {
    for (int round = 0; round < 200; ++round) {
      RaceShared shared;
      nVQKIX100_tTimeoutContext context{&shared, nullptr, [](void* object, void*) {
                                          unlinkWaiter(*static_cast<RaceShared*>(object), true);
                                        }};
      KernelThread waker([&] {
        nVQKIX250_sleepTimeout(100);
        unlinkWaiter(shared, false);
      });
      if (c.waiterDelayUs != 0) nVQKIX250_sleepTimeout(c.waiterDelayUs);
      EXPECT_EQ(nVQKIX100_waitForSingleUseEventTimeout(&shared.event.raw, 100 - c.waiterDelayUs,
                                                       &context),
                0);
      waker.join();
      ASSERT_EQ(shared.unlinks, 1);
      ASSERT_EQ(shared.timedOut, c.timedOut) << c.waiterDelayUs << " round " << round;
      nVQKIX100_destroySpinLock(shared.lock);
    }
  }
}

TEST(SimulatedTime, EqualDeadlinesWakeInArrivalOrderEveryTime) {
  host::SimulatedTime sim;
  for (int round = 0; round < 200; ++round) {
    for (bool aLater : {false, true}) {
      std::mutex m;
      std::string order;
      auto note = [&](char who) {
        std::lock_guard<std::mutex> lock(m);
        order += who;
      };
      {
        // All due at one instant. Begun at one instant: creation order. With
        // a's clock read first, a begins 1 us later and comes last.
        KernelThread a([&] {
          uint32_t us = 50;
          if (aLater) {
            nVQKIX1_getMonotonicCounter();
            us = 49;
          }
          nVQKIX250_sleepTimeout(us);
          note('a');
        });
        KernelThread b([&] { nVQKIX250_sleepTimeout(50); note('b'); });
        KernelThread c([&] { nVQKIX250_sleepTimeout(50); note('c'); });
      }
      ASSERT_EQ(order, aLater ? "bca" : "abc") << "round " << round;
    }
  }
}

TEST(SimulatedTimeDeathTest, ABubbleWithNothingToWaitForAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        host::SimulatedTime sim;
        Event never;
        KernelThread stuck([&] { never.wait(); }, "stuck worker");
        stuck.join();
      },
      "deadlock in simulated time(.|\n)*\"stuck worker\" blocked on event wait");
}

bool anyViolationHas(const std::vector<std::string>& violations, const std::string& text) {
  for (const std::string& v : violations) {
    if (v.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(SimulatedTime, AThreadOutsideTheBubbleIsReported) {
  struct Outsider {
    const char* name;
    std::function<void(host::RegisterWindow&)> start;
  };
  host::RegisterWindow window("regs", 0x10);
  // A plain thread, and a kernel thread created before simulated time.
  {
    host::SimulatedTime sim;
    std::thread plain([&] {
      nVQKIX100_memoryRead32(window.memory());
      nVQKIX1_getMonotonicCounter();   // reported once per thread
    });
    plain.join();
    const std::vector<std::string> v = host::takeViolations();
    EXPECT_EQ(v.size(), 1u);
    EXPECT_TRUE(anyViolationHas(v, "not created by the kernel layer")) << v.size();
  }
  Event go;
  std::atomic<uint64_t> clockSeen{0};
  KernelThread early([&] {
    go.wait();
    clockSeen = nVQKIX1_getMonotonicCounter();
  }, "early");
  {
    host::SimulatedTime sim;
    go.signal();
    early.join();
    const std::vector<std::string> v = host::takeViolations();
    EXPECT_TRUE(anyViolationHas(v, "\"early\" was created before simulated time"));
    EXPECT_EQ(host::nowNs(), host::kSimulatedStartNs);   // its read moved no time
  }
}

// A thread blocked where the scheduler cannot see it (here a plain mutex)
// while another waits for its time step: the watchdog names both.
TEST(SimulatedTimeDeathTest, AnInvisibleBlockEndsInAWatchdogReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        host::setWatchdogSeconds(0.3);
        host::SimulatedTime sim;
        std::mutex plain;
        plain.lock();
        KernelThread stuck([&] { std::lock_guard<std::mutex> hold(plain); }, "invisible");
        nVQKIX1_getMonotonicCounter();
      },
      "watchdog: simulated time has not moved(.|\n)*\"\"(.|\n)*blocked on clock read"
      "(.|\n)*\"invisible\" counts as running");
}

// A holder that spins on the clock under a lock while another thread
// contends for it: each read waits for every other thread to block, so the
// contender must count as blocked, or the holder would wait for ever.
TEST(SimulatedTime, LockContentionIsSeenSoTimeMovesForTheHolder) {
  struct Case {
    const char* name;
    std::function<void()> acquire;
    std::function<void()> release;
  };
  void* spin = nVQKIX100_createSpinLock();
  ASSERT_NE(spin, nullptr);
  uint64_t saved = 0;
  const Case cases[] = {
      {"spin lock", [&] { saved = nVQKIX110_acquireSpinLockInterrupt(spin); },
       [&] { nVQKIX110_releaseSpinLockInterrupt(spin, saved); }},
      {"topology lock", [] { nDVX_lockTopology("test"); }, [] { nDVX_unlockTopology("test"); }},
  };
  for (const Case& c : cases) {
    host::SimulatedTime sim;
    c.acquire();
    std::atomic<bool> got{false};
    KernelThread contender([&] {
      c.acquire();
      got = true;
      c.release();
    });
    const uint64_t until = nVQKIX1_getMonotonicCounter() + 100 * 1000;
    while (nVQKIX1_getMonotonicCounter() < until) {
    }
    EXPECT_FALSE(got.load()) << c.name;
    c.release();
    contender.join();
    EXPECT_TRUE(got.load()) << c.name;
  }
  nVQKIX100_destroySpinLock(spin);
}

TEST(KernelThreads, CreationFailsAtTheFaultPoint) {
  host::FaultScope fault(host::fault::kThread);
  nVQKIX250_tThreadRecord record{};
  record.entry = [](void*) {};
  EXPECT_LT(nVQKIX250_createNamedThread(&record, "vqy13k", 0), 0);
}

}  // namespace
