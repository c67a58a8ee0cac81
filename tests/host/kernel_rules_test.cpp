// The stand-in kernel's rule checks, creation faults and halt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "host/faults.h"
#include "host/iomem.h"
#include "host/threads.h"
#include "host/time.h"
#include "host/violations.h"
#include "kernel_thread.h"
#include "vqkora/kix/nVQKIX_debug.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace {

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += s + "\n";
  return out;
}

// Runs one breach at a time and takes the reports after it. Each case must leave exactly one
// report, so its clean-up has to follow the rules, and no lock may stay held for the next case.
TEST(KernelRules, BreachesAreReported) {
  host::SimulatedTime sim;   // the sleeps below cost no real time
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* expected;
  };
  const Case cases[] = {
      {"sleep under a spin lock",
       [] {
         void* lock = nVQKIX100_createSpinLock();
         const uint64_t state = nVQKIX110_acquireSpinLockInterrupt(lock);
         nVQKIX250_sleepTimeout(10);
         nVQKIX110_releaseSpinLockInterrupt(lock, state);
         nVQKIX100_destroySpinLock(lock);
       },
       "sleeping while holding a spin lock"},
      {"mutex under a DPC-level spin lock",
       [] {
         void* lock = nVQKIX100_createSpinLock();
         void* mutex = nVQKIX150_createMutex();
         nVQKIX100_acquireSpinLockDPC(lock);
         // Nobody else holds the mutex, so the acquire would not have to wait. The report comes
         // from the spin lock being held, not from actual blocking.
         nVQKIX150_acquireMutex(mutex);
         nVQKIX150_releaseMutex(mutex);
         nVQKIX100_releaseSpinLockDPC(lock);
         nVQKIX150_destroyMutex(mutex);
         nVQKIX100_destroySpinLock(lock);
       },
       "acquiring a mutex while holding a spin lock"},
      {"sleep at interrupt level",
       [] {
         // The thread counts as running at interrupt level for as long as this object lives.
         host::InterruptContext isr;
         nVQKIX250_sleepTimeout(10);
       },
       "sleeping at interrupt level"},
      {"allocation at interrupt level",
       [] {
         void* block = nullptr;
         {
           // The inner scope ends the interrupt level before the block is freed, so the allocation
           // is the only thing under test.
           host::InterruptContext isr;
           block = nVQKIX100_malloc(16);
         }
         nVQKIX100_free(block);
       },
       "allocation at interrupt level"},
      {"event wait in a DPC",
       [] {
         nVQKIX100_tSingleUseEvent event;
         nVQKIX100_initializeSingleUseEvent(&event);
         // Released beforehand, so the wait below returns at once. The rule is about the level at
         // which the wait is made, and without the release the case would hang.
         nVQKIX100_releaseSingleUseEvent(&event);
         host::DpcContext dpc;
         nVQKIX100_waitForSingleUseEvent(&event);
       },
       "waiting on an event at DPC level"},
      {"spin lock not held",
       [] {
         void* lock = nVQKIX100_createSpinLock();
         nVQKIX100_releaseSpinLockDPC(lock);
         nVQKIX100_destroySpinLock(lock);
       },
       "releasing a spin lock the thread does not hold"},
      {"mutex not held",
       [] {
         void* mutex = nVQKIX150_createMutex();
         nVQKIX150_releaseMutex(mutex);
         nVQKIX150_destroyMutex(mutex);
       },
       "releasing a kernel mutex the thread does not hold"},
      {"held spin lock destroyed",
       [] {
         void* lock = nVQKIX100_createSpinLock();
         nVQKIX100_acquireSpinLockDPC(lock);
         // The reported destroy must leave the lock alive: it is released and destroyed properly
         // right after, and neither call may add a second report.
         nVQKIX100_destroySpinLock(lock);
         nVQKIX100_releaseSpinLockDPC(lock);
         nVQKIX100_destroySpinLock(lock);
       },
       "destroying a held spin lock"},
      {"sleep in a register-window hook",
       [] {
         // A hook runs under its window's lock: a wait there would stall
         // every other access of the window where no scheduler sees it.
         struct SleepyWindow : host::RegisterWindow {
           SleepyWindow() : RegisterWindow("sleepy", 0x10) {}
           void write(uint64_t, unsigned, uint64_t) override { nVQKIX250_sleepTimeout(10); }
         } window;
         // The write lands in the window's hook on this same thread, and the hook then sleeps.
         nVQKIX100_memoryWrite32(window.memory(), 1);
       },
       "sleeping in a register-window hook"},
      {"held mutex destroyed",
       [] {
         void* mutex = nVQKIX150_createMutex();
         nVQKIX150_acquireMutex(mutex);
         // As with the spin lock, the refused destroy leaves the mutex usable for the release and
         // the real destroy.
         nVQKIX150_destroyMutex(mutex);
         nVQKIX150_releaseMutex(mutex);
         nVQKIX150_destroyMutex(mutex);
       },
       "destroying a held kernel mutex"},
  };
  for (const Case& c : cases) {
    c.run();
    // Taking the reports also empties the list, which is why the next case can again expect a
    // count of one.
    const std::vector<std::string> seen = host::takeViolations();
    ASSERT_EQ(seen.size(), 1u) << c.name << ":\n" << joined(seen);
    EXPECT_EQ(seen[0], c.expected) << c.name;
  }
  // Signalling is allowed anywhere.
  nVQKIX100_tSingleUseEvent event;
  nVQKIX100_initializeSingleUseEvent(&event);
  {
    host::InterruptContext isr;
    nVQKIX100_releaseSingleUseEvent(&event);
  }
  // The event was released at interrupt level, so this wait, made at normal level, finds it
  // signalled and returns 0.
  EXPECT_EQ(nVQKIX100_waitForSingleUseEvent(&event), 0);
  EXPECT_TRUE(host::takeViolations().empty());
}

// An armed fault makes the creation call fail in its own way: the two lock kinds return null,
// while the event, whose storage belongs to the caller, returns a negative code.
TEST(KernelRules, CreationPointsFailWhenArmed) {
  {
    host::FaultScope fault(host::fault::kSpinLock);
    EXPECT_EQ(nVQKIX100_createSpinLock(), nullptr);
  }
  {
    host::FaultScope fault(host::fault::kMutex);
    EXPECT_EQ(nVQKIX150_createMutex(), nullptr);
  }
  {
    host::FaultScope fault(host::fault::kEvent);
    nVQKIX100_tSingleUseEvent event;
    EXPECT_LT(nVQKIX100_initializeSingleUseEvent(&event), 0);
  }
  // One failure, then creation works again.
  host::armFault(host::fault::kSpinLock);
  // armFault has no scope that ends it. The first creation uses it up, so the second succeeds
  // although nothing was disarmed.
  EXPECT_EQ(nVQKIX100_createSpinLock(), nullptr);
  void* lock = nVQKIX100_createSpinLock();
  EXPECT_NE(lock, nullptr);
  nVQKIX100_destroySpinLock(lock);
}

TEST(KernelRules, ThreadIdentityIsStableAndDistinct) {
  const uint64_t handle = nVQKIX100_getThreadHandle();
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(nVQKIX100_getThreadHandle(), handle);
  EXPECT_NE(nVQKIX100_getThreadID(), 0u);
  host::SimulatedTime sim;
  struct Seen {
    uint64_t handle = 0;
  } seen;
  // The record and seen live on this stack while the new thread uses them, so the join must come
  // before either goes away.
  nVQKIX250_tThreadRecord record{};
  record.entry = [](void* p) { static_cast<Seen*>(p)->handle = nVQKIX100_getThreadHandle(); };
  record.argument = &seen;
  ASSERT_EQ(nVQKIX250_createNamedThread(&record, "vqy13k", 0), 0);
  ASSERT_EQ(nVQKIX200_joinThread(&record), 0);
  // What the thread sees as its own handle is the threadId the creator finds in its record.
  EXPECT_EQ(seen.handle, record.threadId);
  EXPECT_NE(seen.handle, handle);
}

// Kernel threads run on reused system threads: each one after the first
// must still be a thread of its own.
TEST(KernelRules, ThreadsOneAfterAnotherEachHaveTheirOwnIdentity) {
  host::SimulatedTime sim;
  struct Seen {
    uint64_t handle = 0;
    uint64_t id = 0;
  };
  Seen seen[3];
  nVQKIX250_tThreadRecord records[3]{};
  for (int k = 0; k < 3; ++k) {
    records[k].entry = [](void* p) {
      static_cast<Seen*>(p)->handle = nVQKIX100_getThreadHandle();
      static_cast<Seen*>(p)->id = nVQKIX100_getThreadID();
    };
    records[k].argument = &seen[k];
    ASSERT_EQ(nVQKIX250_createNamedThread(&records[k], "vqy13k", 0), 0);
    // Joined inside the loop, so one thread has ended before the next starts. Started together,
    // they could not share a system thread and the test would prove nothing about reuse.
    ASSERT_EQ(nVQKIX200_joinThread(&records[k]), 0);
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(seen[k].handle, records[k].threadId) << k;
    // Compares the thread with those before it, which covers the pairs 1-0, 2-0 and 2-1.
    for (int j = 0; j < k; ++j) EXPECT_NE(seen[j].id, seen[k].id) << j << " " << k;
  }
  EXPECT_TRUE(host::takeViolations().empty());
}

#if !defined(__SANITIZE_THREAD__)
// A forked child has none of the parent's idle system threads; its kernel
// threads must still start and end.
TEST(KernelRulesDeathTest, AForkedChildStartsKernelThreads) {
  // In this style the child is a plain fork that goes on from here with the parent's memory. The
  // "threadsafe" style would start the program afresh, and the parent's idle threads would not be
  // in its books.
  GTEST_FLAG_SET(death_test_style, "fast");
  {
    // Running one thread to its end leaves an idle system thread on the parent's books, which the
    // child then inherits as a record without a thread behind it.
    host::SimulatedTime sim;
    nVQKIX250_tThreadRecord warm{};
    warm.entry = [](void*) {};
    ASSERT_EQ(nVQKIX250_createNamedThread(&warm, "vqy13k", 0), 0);
    ASSERT_EQ(nVQKIX200_joinThread(&warm), 0);
  }
  // The exit code names the step that failed: 2 for creation, 3 for the join, 4 for a thread that
  // was joined without having run. _Exit leaves without the exit handlers and static destructors
  // the child copied from its parent.
  EXPECT_EXIT(
      {
        host::SimulatedTime sim;
        int ran = 0;
        nVQKIX250_tThreadRecord record{};
        record.entry = [](void* p) { *static_cast<int*>(p) = 1; };
        record.argument = &ran;
        if (nVQKIX250_createNamedThread(&record, "vqy13k", 0) != 0) std::_Exit(2);
        if (nVQKIX200_joinThread(&record) != 0) std::_Exit(3);
        std::_Exit(ran == 1 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

TEST(KernelRulesDeathTest, HaltPrintsAndStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Arguments come out as name, file, colon, line and text. The expected text is a regular
  // expression, so its dot matches any character.
  EXPECT_DEATH(nVQKIX250_halt("vqy13k", "vqsdbg/vqsdbg.cpp", 42, "KORA debug break"),
               "vqy13k vqsdbg/vqsdbg.cpp:42 KORA debug break");
}

}  // namespace

TEST(KernelRules, SpinLockBooksTellTheHolder) {
  void* lock = nVQKIX100_createSpinLock();
  // Stays free throughout, to show that the answer concerns the lock asked about and not whether
  // the caller holds some lock.
  void* other = nVQKIX100_createSpinLock();
  ASSERT_NE(lock, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(host::spinLockHeldByCaller(lock));
  const uint64_t state = nVQKIX110_acquireSpinLockInterrupt(lock);
  EXPECT_TRUE(host::spinLockHeldByCaller(lock));
  EXPECT_FALSE(host::spinLockHeldByCaller(other));
  nVQKIX110_releaseSpinLockInterrupt(lock, state);
  EXPECT_FALSE(host::spinLockHeldByCaller(lock));
  nVQKIX100_destroySpinLock(other);
  nVQKIX100_destroySpinLock(lock);
}

// A waiter the owner hands the mutex to counts it from then on; the owner
// no longer does.
TEST(KernelRules, MutexBooksCountWhatTheCallerOwns) {
  host::SimulatedTime sim;
  void* first = nVQKIX150_createMutex();
  void* second = nVQKIX150_createMutex();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(host::mutexesHeldByCaller(), 0);
  nVQKIX150_acquireMutex(first);
  nVQKIX150_acquireMutex(second);
  EXPECT_EQ(host::mutexesHeldByCaller(), 2);
  // No count is negative, so -1 means that the waiter has not got that far, as opposed to a count
  // of 0.
  int waiterHeld = -1, waiterAfter = -1;
  {
    vqtest::KernelThread waiter([&] {
      nVQKIX150_acquireMutex(first);
      waiterHeld = host::mutexesHeldByCaller();
      nVQKIX150_releaseMutex(first);
      waiterAfter = host::mutexesHeldByCaller();
    });
    host::settle();   // the waiter queues on the first mutex
    // Still -1 because the waiter is blocked on the first mutex, which this thread holds.
    EXPECT_EQ(waiterHeld, -1);
    nVQKIX150_releaseMutex(first);
    // Only the second mutex is left on this thread's books, whether or not the waiter has run
    // since the release.
    EXPECT_EQ(host::mutexesHeldByCaller(), 1);
  }
  // Read after the block, which relies on the waiter having finished when its object goes. The
  // count is 1 although this thread still holds the second mutex, so the books are kept per
  // thread.
  EXPECT_EQ(waiterHeld, 1);
  EXPECT_EQ(waiterAfter, 0);
  nVQKIX150_releaseMutex(second);
  EXPECT_EQ(host::mutexesHeldByCaller(), 0);
  nVQKIX150_destroyMutex(second);
  nVQKIX150_destroyMutex(first);
}
