// The kernel layer's lock-order checker: orders that can deadlock are
// reported with both chains, orders that cannot are not.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/threads.h"
#include "host/violations.h"
#include "kernel_thread.h"
#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/status/tStatus.h"
#include "vqkora/synchronization/tMutex.h"

namespace {

using vqzorvikkbd::nVQKORA000::tMutex;
using vqzorvikkbd::nVQKORA000::tRecursiveMutex;
using nVQKORAS100::tStatus;

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += s + "\n";
  return out;
}

size_t countContaining(const std::vector<std::string>& list, const std::string& text) {
  size_t n = 0;
  for (const std::string& s : list) n += s.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// Runs body on a kernel thread of its own and waits for it.
void onThread(const char* name, std::function<void()> body) {
  vqtest::KernelThread thread(std::move(body), name);
  thread.join();
}

void inOrder(void* outer, void* inner) {
  const uint64_t outerState = nVQKIX110_acquireSpinLockInterrupt(outer);
  const uint64_t innerState = nVQKIX110_acquireSpinLockInterrupt(inner);
  nVQKIX110_releaseSpinLockInterrupt(inner, innerState);
  nVQKIX110_releaseSpinLockInterrupt(outer, outerState);
}

TEST(LockOrder, TwoSpinLocksTakenInBothOrdersByTwoThreadsAreReported) {
  void* a = nVQKIX100_createSpinLock();
  void* b = nVQKIX100_createSpinLock();
  // One after the other: the checker reports the order, no real deadlock.
  onThread("first", [&] { inOrder(a, b); });
  EXPECT_TRUE(host::takeViolations().empty());
  onThread("second", [&] { inOrder(b, a); });
  const std::vector<std::string> seen = host::takeViolations();
  ASSERT_EQ(seen.size(), 1u) << joined(seen);
  EXPECT_EQ(seen[0].rfind("lock order inversion: ", 0), 0u) << seen[0];
  // Both chains, each with the thread that took it.
  EXPECT_NE(seen[0].find("new chain: "), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("by thread \"second\""), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("old chain:"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("first by thread \"first\""), std::string::npos) << seen[0];
  // Reported once: the order is known from now on.
  onThread("third", [&] { inOrder(b, a); });
  EXPECT_TRUE(host::takeViolations().empty());
  nVQKIX100_destroySpinLock(a);
  nVQKIX100_destroySpinLock(b);
}

TEST(LockOrder, CycleThroughThreeMutexesIsReportedWithTheWholeOldChain) {
  tStatus status;
  tMutex a(status);
  tMutex b(status);
  tMutex c(status);
  ASSERT_FALSE(status.isFatal());
  const auto nested = [](tMutex& outer, tMutex& inner) {
    outer.acquire();
    inner.acquire();
    inner.release();
    outer.release();
  };
  nested(a, b);
  nested(b, c);
  EXPECT_TRUE(host::takeViolations().empty());
  nested(c, a);
  const std::vector<std::string> seen = host::takeViolations();
  ASSERT_EQ(seen.size(), 1u) << joined(seen);
  EXPECT_EQ(seen[0].rfind("lock order inversion: ", 0), 0u) << seen[0];
  // The old chain is a then b, b then c: two steps.
  size_t steps = 0;
  for (size_t at = seen[0].find("first by "); at != std::string::npos;
       at = seen[0].find("first by ", at + 1)) {
    ++steps;
  }
  EXPECT_EQ(steps, 2u) << seen[0];
}

TEST(LockOrder, RecursiveMutexReentryIsNoInversion) {
  tStatus status;
  tRecursiveMutex outer(status);
  tMutex inner(status);
  ASSERT_FALSE(status.isFatal());
  outer.acquire();
  inner.acquire();
  outer.acquire();   // re-entry under inner: the kernel mutex is not taken again
  outer.release();
  inner.release();
  outer.release();
  EXPECT_TRUE(host::takeViolations().empty());
  // Taken afresh under inner, it is the inverse order.
  inner.acquire();
  outer.acquire();
  outer.release();
  inner.release();
  EXPECT_EQ(countContaining(host::takeViolations(), "lock order inversion"), 1u);
}

TEST(LockOrder, ManyInstancesOfOneClassPairInOneOrderAreNoInversion) {
  constexpr int kPairs = 16;
  std::vector<void*> outers;
  std::vector<void*> inners;
  for (int i = 0; i < kPairs; ++i) {
    outers.push_back(nVQKIX100_createSpinLock());
    inners.push_back(nVQKIX100_createSpinLock());
  }
  // Every outer before every inner, also across instances, on two threads.
  for (const char* name : {"one", "two"}) {
    onThread(name, [&] {
      for (int i = 0; i < kPairs; ++i) inOrder(outers[i], inners[(i * 5) % kPairs]);
    });
  }
  // Two instances of one class nested either way: a class cannot tell
  // which instance is outer, so that is not reported.
  inOrder(outers[0], outers[1]);
  inOrder(outers[1], outers[0]);
  EXPECT_TRUE(host::takeViolations().empty());
  // The classes are watched: the inverse order is reported.
  inOrder(inners[3], outers[7]);
  EXPECT_EQ(countContaining(host::takeViolations(), "lock order inversion"), 1u);
  for (int i = 0; i < kPairs; ++i) {
    nVQKIX100_destroySpinLock(outers[i]);
    nVQKIX100_destroySpinLock(inners[i]);
  }
}

void inServiceRoutine(void* lock) {
  host::InterruptContext isr;
  const uint64_t state = nVQKIX110_acquireSpinLockInterrupt(lock);
  nVQKIX110_releaseSpinLockInterrupt(lock, state);
}

void dpcFlavour(void* lock) {
  nVQKIX100_acquireSpinLockDPC(lock);
  nVQKIX100_releaseSpinLockDPC(lock);
}

TEST(LockOrder, InterruptLockTakenWithInterruptsEnabledIsReported) {
  const std::string expected = "spin lock taken at interrupt level and with interrupts enabled";
  struct Case {
    const char* name;
    void (*run)();   // makes its own locks: a class of its own
    bool reported;
  };
  const Case cases[] = {
      {"DPC flavour at passive level",
       [] {
         void* lock = nVQKIX100_createSpinLock();
         inServiceRoutine(lock);
         dpcFlavour(lock);
         nVQKIX100_destroySpinLock(lock);
       },
       true},
      {"DPC flavour in a DPC, before the routine",
       [] {
         void* lock = nVQKIX100_createSpinLock();
         {
           host::DpcContext dpc;
           dpcFlavour(lock);
         }
         inServiceRoutine(lock);
         nVQKIX100_destroySpinLock(lock);
       },
       true},
      {"interrupt flavour",
       [] {
         void* lock = nVQKIX100_createSpinLock();
         inServiceRoutine(lock);
         const uint64_t state = nVQKIX110_acquireSpinLockInterrupt(lock);
         nVQKIX110_releaseSpinLockInterrupt(lock, state);
         nVQKIX100_destroySpinLock(lock);
       },
       false},
      {"DPC flavour under an interrupt-flavour lock",
       [] {
         void* lock = nVQKIX100_createSpinLock();
         void* outer = nVQKIX100_createSpinLock();
         inServiceRoutine(lock);
         const uint64_t state = nVQKIX110_acquireSpinLockInterrupt(outer);
         dpcFlavour(lock);
         nVQKIX110_releaseSpinLockInterrupt(outer, state);
         nVQKIX100_destroySpinLock(outer);
         nVQKIX100_destroySpinLock(lock);
       },
       false},
      {"DPC flavour in the routine only",
       [] {
         void* lock = nVQKIX100_createSpinLock();
         {
           host::InterruptContext isr;
           dpcFlavour(lock);
         }
         nVQKIX100_destroySpinLock(lock);
       },
       false},
  };
  for (const Case& c : cases) {
    c.run();
    const std::vector<std::string> seen = host::takeViolations();
    EXPECT_EQ(countContaining(seen, expected), c.reported ? 1u : 0u) << c.name << ":\n"
                                                                      << joined(seen);
  }
}

}  // namespace

namespace {

void nested(void* outer, void* inner) { inOrder(outer, inner); }

// An interrupt-safe lock (taken in a service routine) whose holder takes,
// directly or through others, a lock also taken with interrupts enabled:
// reported whichever of the uses and the order comes last. Each case makes
// its own locks, so each has classes of its own.
TEST(LockOrder, InterruptSafeLockTakingAnInterruptUnsafeOneIsReported) {
  const std::string expected = "interrupt-safe lock takes an interrupt-unsafe lock";
  struct Case {
    const char* name;
    void (*run)();
    bool reported;
  };
  const Case cases[] = {
      {"routine's lock, then the unsafe one under it",
       [] {
         void* safe = nVQKIX100_createSpinLock();
         void* unsafe = nVQKIX100_createSpinLock();
         inServiceRoutine(safe);
         dpcFlavour(unsafe);
         nested(safe, unsafe);
         nVQKIX100_destroySpinLock(unsafe);
         nVQKIX100_destroySpinLock(safe);
       },
       true},
      {"through a lock in between",
       [] {
         void* safe = nVQKIX100_createSpinLock();
         void* middle = nVQKIX100_createSpinLock();
         void* unsafe = nVQKIX100_createSpinLock();
         inServiceRoutine(safe);
         nested(safe, middle);
         nested(middle, unsafe);
         dpcFlavour(unsafe);
         nVQKIX100_destroySpinLock(unsafe);
         nVQKIX100_destroySpinLock(middle);
         nVQKIX100_destroySpinLock(safe);
       },
       true},
      {"the routine's use seen last",
       [] {
         void* safe = nVQKIX100_createSpinLock();
         void* unsafe = nVQKIX100_createSpinLock();
         dpcFlavour(unsafe);
         nested(safe, unsafe);
         inServiceRoutine(safe);
         nVQKIX100_destroySpinLock(unsafe);
         nVQKIX100_destroySpinLock(safe);
       },
       true},
      {"the inner lock never with interrupts enabled",
       [] {
         void* safe = nVQKIX100_createSpinLock();
         void* inner = nVQKIX100_createSpinLock();
         inServiceRoutine(safe);
         nested(safe, inner);
         inServiceRoutine(inner);
         nVQKIX100_destroySpinLock(inner);
         nVQKIX100_destroySpinLock(safe);
       },
       false},
      {"the unsafe lock outside the routine's lock",
       [] {
         void* safe = nVQKIX100_createSpinLock();
         void* unsafe = nVQKIX100_createSpinLock();
         inServiceRoutine(safe);
         dpcFlavour(unsafe);
         nested(unsafe, safe);
         nVQKIX100_destroySpinLock(unsafe);
         nVQKIX100_destroySpinLock(safe);
       },
       false},
  };
  for (const Case& c : cases) {
    c.run();
    const std::vector<std::string> seen = host::takeViolations();
    EXPECT_EQ(countContaining(seen, expected), c.reported ? 1u : 0u) << c.name << ":\n"
                                                                      << joined(seen);
    EXPECT_EQ(countContaining(seen, "lock order inversion"), 0u) << c.name;
  }
}

}  // namespace
