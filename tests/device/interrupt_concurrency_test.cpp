// Interrupts and DPCs as the platform delivers them: the function model
// raises, the driver's reservation goes through tPCIDevice, and the routines
// run on the host interrupt thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "deviceHarness.h"
#include "driverDoubles/testDriver.h"
#include "host/busServices.h"
#include "host/faults.h"
#include "host/interruptController.h"
#include "host/modelEvents.h"
#include "host/pci.h"
#include "host/threads.h"
#include "host/violations.h"
#include "kernel_thread.h"
#include "tsanOnly.h"
#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/cppNewDelete/newDelete.h"

namespace vqtest {
namespace {

using namespace vqzorvikkbd::nVQKORA000;

void waitForCalls(const TestIsr& isr, int calls) {
  while (isr.calls.load() < calls) nVQKIX200_yield();
}

class Interrupts : public DeviceHarness {
 protected:
  void SetUp() override { ASSERT_EQ(load(testDriverEntry), 0); }
};

TEST_F(Interrupts, RoutineAndDpcRunOnTheInterruptThreadNotOnTheRaiser) {
  ASSERT_EQ(offer(function_), 0);
  TestDevice* dev = lastTestDevice();
  ASSERT_NE(dev->interruptLock(), nullptr);
  EXPECT_EQ(function_.reservedInterruptNumber(), function_.msiVector);
  EXPECT_EQ(host::liveInterruptReservations(), 1u);
  EXPECT_TRUE(host::interruptThreadAlive());

  EXPECT_TRUE(function_.fireInterrupt());
  const uint64_t interruptThread = dev->isr.threadSeen.load();
  EXPECT_NE(interruptThread, nVQKIX100_getThreadHandle());
  EXPECT_EQ(dev->isr.levelSeen.load(), 2);
  EXPECT_EQ(dev->isr.contextSeen.load(), static_cast<void*>(static_cast<tDevice*>(dev)));
  nVQKIX100_flushQueuedDPCs();
  EXPECT_EQ(dev->dpcRuns.load(), 1);
  EXPECT_EQ(dev->dpcLevel.load(), 1);

  // A model thread raises without waiting; the routine still runs on the
  // interrupt thread.
  uint64_t model = 0;
  {
    KernelThread raiser([&] {
      host::HostWork modelWork;
      model = nVQKIX100_getThreadHandle();
      host::raiseInterrupt(function_);
    }, "board model");
  }
  host::settleInterrupts();
  EXPECT_EQ(dev->isr.calls.load(), 2);
  EXPECT_EQ(dev->isr.threadSeen.load(), interruptThread);
  EXPECT_NE(interruptThread, model);
  const host::InterruptStats stats = host::interruptStats(function_);
  EXPECT_EQ(stats.raised, 2u);
  EXPECT_EQ(stats.delivered, 2u);
  EXPECT_EQ(stats.claimed, 2u);

  // Removal releases the reservation; with none left the thread ends.
  remove();
  EXPECT_EQ(host::liveInterruptReservations(), 0u);
  EXPECT_FALSE(host::interruptThreadAlive());
  host::raiseInterrupt(function_);
  EXPECT_EQ(host::interruptStats(function_).lost, 1u);
  EXPECT_EQ(dev->isr.calls.load(), 2);
}

// What a board model does without a thread of its own: raise from a model
// event. The routine runs at the event's simulated time, before the test
// thread's sleep ends.
TEST_F(Interrupts, AModelEventRaisesAtItsTime) {
  ASSERT_EQ(offer(function_), 0);
  TestDevice* dev = lastTestDevice();
  struct Seen {
    std::atomic<uint64_t> at{0};
  } seen;
  dev->isr.during = [](void* argument) { static_cast<Seen*>(argument)->at = host::nowNs(); };
  dev->isr.duringArgument = &seen;
  const uint64_t start = host::nowNs();
  host::scheduleModelEventAfter(500000, [this] { host::raiseInterrupt(function_); });
  nVQKIX250_sleepTimeout(1000);
  EXPECT_EQ(dev->isr.calls.load(), 1);
  EXPECT_EQ(seen.at.load(), start + 500000);
  nVQKIX100_flushQueuedDPCs();
  EXPECT_EQ(dev->dpcRuns.load(), 1);
  dev->isr.during = nullptr;
}

// The routine holds the reservation's spin lock while it runs: a relinquish
// that did not wait would destroy the lock under it (a violation) and let
// the caller free what the routine still uses. The board's own reservation
// stays, so the relinquish below is never the last one.
TEST_F(Interrupts, RelinquishWaitsForTheRunningRoutine) {
  ASSERT_EQ(offer(function_), 0);
  host::PciFunction other;
  other.lineInterrupt = 19;
  tPCIInfoBlock block = infoBlockFor(&other, 7, 0, 0);
  block.interruptKind = tPCIInfoBlock::kInterruptLine;
  block.interruptNumber = other.lineInterrupt;
  nVQKORAS100::tStatus status;
  auto* plain = new (VQ_NEW_ARGS(status)) PlainDevice(block, status);
  ASSERT_EQ(status.getCode(), 0);
  struct Spin {
    std::atomic<bool> ended{false};
  } spin;
  TestIsr isr;
  isr.during = [](void* argument) {
    // Runs until the relinquishing thread waits for it.
    while (host::interruptControllerWaiters() == 0) nVQKIX200_yield();
    static_cast<Spin*>(argument)->ended = true;
  };
  isr.duringArgument = &spin;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    spin.ended = false;
    tInterruptLockRecord* lock = plain->reserveInterruptLocked(&isr, status, 0);
    ASSERT_NE(lock, nullptr);
    host::raiseInterrupt(other);
    waitForCalls(isr, round + 1);
    plain->releaseInterrupt(lock);
    EXPECT_TRUE(spin.ended.load()) << "relinquish returned while the routine ran";
    EXPECT_FALSE(other.interruptReserved());
  }
  EXPECT_EQ(host::liveInterruptReservations(), 1u);
  delete plain;
}

// One vector's routine never runs twice at once: a raise during the routine
// is delivered after it returned.
TEST_F(Interrupts, ARaiseDuringTheRoutineIsDeliveredAfterIt) {
  ASSERT_EQ(offer(function_), 0);
  TestDevice* dev = lastTestDevice();
  struct Reentry {
    host::PciFunction* function;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> calls{0};
  } reentry{&function_};
  dev->isr.during = [](void* argument) {
    auto* r = static_cast<Reentry*>(argument);
    const int now = r->inside.fetch_add(1) + 1;
    r->most = std::max(r->most.load(), now);
    if (r->calls.fetch_add(1) == 0) host::raiseInterrupt(*r->function);
    r->inside.fetch_sub(1);
  };
  dev->isr.duringArgument = &reentry;
  EXPECT_TRUE(function_.fireInterrupt());
  host::settleInterrupts();
  EXPECT_EQ(reentry.calls.load(), 2);
  EXPECT_EQ(reentry.most.load(), 1);
  EXPECT_EQ(host::interruptStats(function_).delivered, 2u);
  dev->isr.during = nullptr;
}

TEST_F(Interrupts, MaskedRaisesStayPendingAndMergeIntoOne) {
  ASSERT_EQ(offer(function_), 0);
  TestDevice* dev = lastTestDevice();
  host::maskInterrupt(function_, true);
  for (int i = 0; i < 3; ++i) host::raiseInterrupt(function_);
  EXPECT_FALSE(function_.fireInterrupt()) << "a masked interrupt is not delivered";
  host::settleInterrupts();
  EXPECT_TRUE(host::interruptPending(function_));
  EXPECT_EQ(dev->isr.calls.load(), 0);
  host::maskInterrupt(function_, false);
  host::settleInterrupts();
  EXPECT_FALSE(host::interruptPending(function_));
  EXPECT_EQ(dev->isr.calls.load(), 1);
  const host::InterruptStats stats = host::interruptStats(function_);
  EXPECT_EQ(stats.raised, 4u);
  EXPECT_EQ(stats.delivered, 1u);
  // Unmasking with nothing pending delivers nothing.
  host::maskInterrupt(function_, true);
  host::maskInterrupt(function_, false);
  host::settleInterrupts();
  EXPECT_EQ(dev->isr.calls.load(), 1);
}

TEST_F(Interrupts, UnclaimedInterruptsAreCountedApart) {
  ASSERT_EQ(offer(function_), 0);
  TestDevice* dev = lastTestDevice();
  dev->isr.claim = false;
  EXPECT_FALSE(function_.fireInterrupt());
  const host::InterruptStats stats = host::interruptStats(function_);
  EXPECT_EQ(stats.delivered, 1u);
  EXPECT_EQ(stats.claimed, 0u);
}

// The functions outlive the harness's teardown, which removes the boards.
class SeveralBoards : public Interrupts {
 protected:
  std::vector<std::unique_ptr<host::PciFunction>> functions;
  host::PciFunction duplicate;
};

TEST_F(SeveralBoards, DistinctVectorsAndTheirOwnRoutines) {
  constexpr int kBoards = 3;
  std::vector<TestDevice*> devices;
  for (int i = 0; i < kBoards; ++i) {
    functions.push_back(std::make_unique<host::PciFunction>());
    host::PciFunction& f = *functions.back();
    f.bus = static_cast<uint16_t>(6 + i);
    f.bars[0].start = 0xF0000000ull + 0x1000000ull * static_cast<uint64_t>(i + 1);
    ASSERT_EQ(offer(f, kContextWord + static_cast<uint64_t>(i)), 0);
    devices.push_back(lastTestDevice());
  }
  std::vector<uint32_t> vectors;
  for (TestDevice* d : devices) {
    EXPECT_EQ(d->getPCIInfo().interruptKind, tPCIInfoBlock::kInterruptMSI);
    vectors.push_back(d->getPCIInfo().interruptNumber);
  }
  std::sort(vectors.begin(), vectors.end());
  EXPECT_EQ(std::unique(vectors.begin(), vectors.end()), vectors.end())
      << "two functions share an MSI vector";
  EXPECT_EQ(host::liveInterruptReservations(), static_cast<uint64_t>(kBoards));

  // One model raises every board's interrupt, the last first.
  {
    KernelThread model([&] {
      host::HostWork modelWork;
      for (int i = kBoards; i-- > 0;) host::raiseInterrupt(*functions[i]);
    }, "board model");
  }
  host::settleInterrupts();
  for (int i = 0; i < kBoards; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(devices[i]->isr.calls.load(), 1);
    EXPECT_EQ(devices[i]->isr.contextSeen.load(),
              static_cast<void*>(static_cast<tDevice*>(devices[i])));
  }

  // A function that asks for a vector another one holds is refused MSI and
  // keeps its line.
  duplicate.bus = 12;
  duplicate.lineInterrupt = 18;
  duplicate.msiVector = devices[0]->getPCIInfo().interruptNumber;
  duplicate.bars[0].start = 0xF8000000ull;
  ASSERT_EQ(offer(duplicate, kContextWord + 10), 0);
  const std::vector<std::string> seen = host::takeViolations();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "MSI vector " + std::to_string(duplicate.msiVector) +
                         " asked for by a second function");
  EXPECT_EQ(lastTestDevice()->getPCIInfo().interruptKind, tPCIInfoBlock::kInterruptLine);
  // On its line the routine reads the bridge to claim.
  EXPECT_FALSE(duplicate.fireInterrupt()) << "the bridge did not interrupt";
  bridge().raise({0x80000007u});
  host::settleInterrupts();
  EXPECT_EQ(lastTestDevice()->queueWordsSeen.load(), 1u);
  EXPECT_EQ(host::interruptStats(duplicate).claimed, 1u);
  EXPECT_EQ(devices[0]->isr.calls.load(), 1);
}

TEST(InterruptMisuse, IsReported) {
  host::SimulatedTime time;
  nVQKIX1400_tInterruptService service = {[](void*) -> uint32_t { return 1; }, nullptr};
  {
    host::PciFunction a;
    host::PciFunction b;   // both on line 17
    EXPECT_EQ(nVQKIX1400_reserveInterrupt(17, &service, "vqy13k", 1), -51009);
    b.lineInterrupt = 18;
    EXPECT_EQ(nVQKIX1400_reserveInterrupt(17, &service, "vqy13k", 1), 0);
    EXPECT_EQ(nVQKIX1400_reserveInterrupt(17, &service, "vqy13k", 1), -51300);
  }   // a goes with its interrupt reserved
  nVQKIX100_relinquishInterrupt(17, &service);
  host::settleInterrupts();
  EXPECT_EQ(host::takeViolations(),
            (std::vector<std::string>{
                "interrupt 17 reserved while more than one function uses it",
                "a PCI function went away with its interrupt still reserved",
                "nVQKIX100_relinquishInterrupt of an interrupt not reserved"}));
  EXPECT_EQ(host::liveInterruptReservations(), 0u);
}

// Routines and DPCs run in their contexts: blocking there is reported.
TEST(InterruptMisuse, BlockingInARoutineOrADpcIsReported) {
  host::SimulatedTime time;
  host::PciFunction function;
  struct Work {
    nVQKIX100_tDPC dpc;
    void* mutex = nullptr;
  } work;
  work.mutex = nVQKIX150_createMutex();
  nVQKIX100_initializeDPC(
      &work.dpc,
      [](void* c) {
        auto* w = static_cast<Work*>(c);
        nVQKIX150_acquireMutex(w->mutex);
        nVQKIX150_releaseMutex(w->mutex);
      },
      &work);
  nVQKIX1400_tInterruptService service = {
      [](void* c) -> uint32_t {
        nVQKIX250_sleepTimeout(1);
        nVQKIX100_scheduleDPC(&static_cast<Work*>(c)->dpc);
        return 1;
      },
      &work};
  ASSERT_EQ(nVQKIX1400_reserveInterrupt(function.lineInterrupt, &service, "vqy13k", 1), 0);
  EXPECT_TRUE(function.fireInterrupt());
  nVQKIX100_flushQueuedDPCs();
  nVQKIX100_relinquishInterrupt(function.lineInterrupt, &service);
  nVQKIX150_destroyMutex(work.mutex);
  EXPECT_EQ(host::takeViolations(), (std::vector<std::string>{"sleeping at interrupt level",
                                                              "acquiring a mutex at DPC level"}));
}

// --- what ThreadSanitizer sees -------------------------------------------

// A routine writes a plain variable that a thread reads: ordered only by
// what the reader does in between. Exits with ThreadSanitizer's code when
// it reports a race.
[[noreturn]] void routineThenRead(bool waitForTheRoutine) {
  {
    host::SimulatedTime time;
    host::PciFunction function;
    struct Shared {
      int value = 0;
    } shared;
    nVQKIX1400_tInterruptService service = {
        [](void* c) -> uint32_t {
          static_cast<Shared*>(c)->value = 1;
          return 1;
        },
        &shared};
    nVQKIX1400_reserveInterrupt(function.lineInterrupt, &service, "vqy13k", 1);
    if (waitForTheRoutine) {
      function.fireInterrupt();
    } else {
      host::raiseInterrupt(function);
      nVQKIX250_sleepTimeout(50);   // later in simulated time, and nothing more
    }
    volatile int seen = shared.value;
    (void)seen;
    nVQKIX100_relinquishInterrupt(function.lineInterrupt, &service);
  }
  std::exit(0);
}

using InterruptRaceVisibility = TsanOnlyTest;

TEST_F(InterruptRaceVisibility, ARoutineIsNoOrderingForAThreadThatDidNotWaitForIt) {
  EXPECT_EXIT(routineThenRead(false), testing::ExitedWithCode(kTsanExitCode),
              "ThreadSanitizer: data race");
}

TEST_F(InterruptRaceVisibility, FiringAndWaitingOrders) {
  EXPECT_EXIT(routineThenRead(true), testing::ExitedWithCode(0), "");
}

// --- DPCs --------------------------------------------------------------------

struct DpcRecords {
  nVQKIX100_tDPC first;
  nVQKIX100_tDPC second;
  nVQKIX100_tDPC cancelled;
  std::vector<uint32_t> results;   // written by the first DPC only
  std::atomic<bool> firstDone{false};
  std::atomic<int> secondRuns{0};
  std::atomic<int> secondLevel{-1};
  std::atomic<bool> secondAfterFirst{false};
  std::atomic<int> cancelledRuns{0};
};

TEST(Dpcs, QueuedOnceRunInDpcContextOneAtATimeAndCancel) {
  host::SimulatedTime time;
  DpcRecords r;
  nVQKIX100_initializeDPC(
      &r.first,
      [](void* c) {
        auto* d = static_cast<DpcRecords*>(c);
        // On the interrupt thread nothing else runs before this returns.
        d->results.push_back(nVQKIX100_scheduleDPC(&d->second));
        d->results.push_back(nVQKIX100_scheduleDPC(&d->second));
        d->results.push_back(nVQKIX100_scheduleDPC(&d->cancelled));
        d->results.push_back(nVQKIX100_cancelDPC(&d->cancelled));
        d->results.push_back(nVQKIX100_cancelDPC(&d->cancelled));
        for (int i = 0; i < 100; ++i) nVQKIX1_getMonotonicCounter();
        d->firstDone = true;
      },
      &r);
  nVQKIX100_initializeDPC(
      &r.second,
      [](void* c) {
        auto* d = static_cast<DpcRecords*>(c);
        d->secondAfterFirst = d->firstDone.load();
        d->secondLevel = host::executionLevel();
        d->secondRuns.fetch_add(1);
      },
      &r);
  nVQKIX100_initializeDPC(
      &r.cancelled, [](void* c) { static_cast<DpcRecords*>(c)->cancelledRuns.fetch_add(1); },
      &r);
  EXPECT_EQ(nVQKIX100_scheduleDPC(&r.first), 1u);
  nVQKIX100_flushQueuedDPCs();
  EXPECT_EQ(r.results, (std::vector<uint32_t>{1, 0, 1, 1, 0}));
  EXPECT_EQ(r.secondRuns.load(), 1);
  EXPECT_EQ(r.secondLevel.load(), 1);
  EXPECT_TRUE(r.secondAfterFirst.load());
  EXPECT_EQ(r.cancelledRuns.load(), 0);
  EXPECT_EQ(host::queuedDpcs(), 0u);
  // Without a reservation the thread ends once the DPCs have run.
  host::settleInterrupts();
  EXPECT_FALSE(host::interruptThreadAlive());
  // A DPC that ran may be scheduled again.
  EXPECT_EQ(nVQKIX100_scheduleDPC(&r.second), 1u);
  nVQKIX100_flushQueuedDPCs();
  EXPECT_EQ(r.secondRuns.load(), 2);
  host::settleInterrupts();
}

TEST(Dpcs, FlushWaitsForARunningDpc) {
  host::SimulatedTime time;
  struct Slow {
    nVQKIX100_tDPC dpc;
    std::atomic<bool> done{false};
  } slow;
  nVQKIX100_initializeDPC(
      &slow.dpc,
      [](void* c) {
        // Busy for a simulated millisecond.
        const uint64_t start = nVQKIX1_getMonotonicCounter();
        while (nVQKIX1_getMonotonicCounter() - start < 1000000) {
        }
        static_cast<Slow*>(c)->done = true;
      },
      &slow);
  nVQKIX100_scheduleDPC(&slow.dpc);
  nVQKIX100_flushQueuedDPCs();
  EXPECT_TRUE(slow.done.load());
  host::settleInterrupts();
}

TEST(Dpcs, MisuseIsReported) {
  host::SimulatedTime time;
  nVQKIX100_tDPC never = {};
  EXPECT_EQ(nVQKIX100_scheduleDPC(&never), 0u);
  {
    host::DpcContext level;
    nVQKIX100_flushQueuedDPCs();
  }
  const std::vector<std::string> seen = host::takeViolations();
  EXPECT_EQ(seen, (std::vector<std::string>{"scheduling a DPC that was not initialised",
                                            "flushing DPCs at DPC level"}));
}

}  // namespace
}  // namespace vqtest
