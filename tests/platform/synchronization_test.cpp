// Locks and waitable objects on one thread: creation failures, try-waits,
// counts, manual reset, timed waits on simulated time.
#include <gtest/gtest.h>

#include <vector>

#include "host/faults.h"
#include "host/memory.h"
#include "host/threads.h"
#include "host/time.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/synchronization/tMutex.h"
#include "vqkora/synchronization/tSpinLock.h"
#include "vqkora/synchronization/tWaitable.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

TEST(Locks, CreationFailuresReportOutOfMemory) {
  struct Case {
    const char* point;
    std::function<bool(tStatus&)> create;   // true when the lock exists
  };
  // Each lambda builds a temporary lock that is destroyed before the lambda returns, so success
  // and failure alike must leave no kernel block for the check at the end.
  const Case cases[] = {
      {host::fault::kSpinLock, [](tStatus& s) { return tSpinLock(s).isCreated(); }},
      {host::fault::kSpinLock, [](tStatus& s) { return tSpinLockDPC(s).isCreated(); }},
      {host::fault::kMutex, [](tStatus& s) { return tMutex(s).isCreated(); }},
      {host::fault::kMutex, [](tStatus& s) { return tRecursiveMutex(s).isCreated(); }},
      {host::fault::kSpinLock, [](tStatus& s) { return tEvent(true, false, s).isLockCreated(); }},
      {host::fault::kSpinLock, [](tStatus& s) { return tSemaphore(0, s).isLockCreated(); }},
  };
  for (const Case& c : cases) {
    {
      // A first run without the fault proves that creation works, so the failure that follows
      // comes from the fault alone.
      tStatus ok;
      EXPECT_TRUE(c.create(ok)) << c.point;
      EXPECT_EQ(ok.code, 0);
    }
    host::FaultScope fault(c.point);
    // Only a full record stores the component name compared below.
    tStatus failed(tStatus::kFullSize);
    EXPECT_FALSE(c.create(failed)) << c.point;
    EXPECT_EQ(failed.code, kStatusOutOfMemory) << c.point;
    EXPECT_STREQ(failed.component, "vqy13k");
    // A status that already failed creates nothing.
    tStatus before;
    before.code = kStatusInvalidArgument;
    EXPECT_FALSE(c.create(before));
    EXPECT_EQ(before.code, kStatusInvalidArgument);
  }
  EXPECT_EQ(host::liveKernelBlocks(), 0u);
}

TEST(Locks, RecursiveMutexFreesOnlyAtTheOutermostRelease) {
  tStatus status;
  tRecursiveMutex mutex(status);
  ASSERT_EQ(status.code, 0);
  EXPECT_FALSE(mutex.isOwnedByCaller());
  for (uint32_t depth = 1; depth <= 3; ++depth) {
    mutex.acquire();   // the host reports a violation if the kernel mutex is taken twice
    EXPECT_EQ(mutex.getDepth(), depth);
    EXPECT_TRUE(mutex.isOwnedByCaller());
  }
  // The depth is unsigned, so the loop stops at 1. Releasing at depth 3 leaves 2 and the caller
  // still owns the mutex; releasing at depth 1 leaves 0 and no owner.
  for (uint32_t depth = 3; depth >= 1; --depth) {
    mutex.release();
    EXPECT_EQ(mutex.getDepth(), depth - 1);
    EXPECT_EQ(mutex.isOwnedByCaller(), depth > 1);
  }
  { tRecursiveMutexGuard guard(mutex); EXPECT_TRUE(mutex.isOwnedByCaller()); }
  EXPECT_FALSE(mutex.isOwnedByCaller());
}

// The outermost release clears the owner before the kernel mutex goes, so
// a thread that takes the kernel mutex next never sees the old owner.
TEST(Locks, RecursiveMutexClearsItsOwnerBeforeTheKernelRelease) {
  tStatus status;
  tRecursiveMutex mutex(status);
  ASSERT_EQ(status.code, 0);
  // The hook is a plain function without captures, so the mutex and the results travel through its
  // context pointer.
  struct Seen {
    tRecursiveMutex* mutex;
    std::vector<bool> ownerAtRelease;
  } seen{&mutex, {}};
  mutex.acquire();
  mutex.acquire();
  {
    host::KernelCallHook hook(
        host::WatchedCall::kReleaseMutex,
        [](void*, void* context) {
          auto* s = static_cast<Seen*>(context);
          // This runs on the releasing thread during the kernel call, so an owner not yet cleared
          // would be recorded as true.
          s->ownerAtRelease.push_back(s->mutex->isOwnedByCaller());
        },
        &seen);
    mutex.release();   // inner: the kernel mutex stays
    mutex.release();
  }
  // A single entry proves that the inner release made no kernel call, and its false that the owner
  // was already gone at the outer one.
  EXPECT_EQ(seen.ownerAtRelease, std::vector<bool>{false});
}

TEST(Waitable, TryWaitsConsumeCountsOnlyWithAutoReset) {
  tStatus status;
  tSemaphore two(2, status);
  tSemaphore empty(0, status);
  tEvent manual(false, true, status);
  ASSERT_EQ(status.code, 0);
  struct Step {
    tWaitableObject* object;
    bool succeeds;
    uint32_t countAfter;
  };
  // The order matters, since steps share their objects: the semaphore goes 2, 1, 0 and then fails,
  // while the manual-reset event stays at 1 however often it is waited on.
  const Step steps[] = {
      {&empty, false, 0}, {&two, true, 1},    {&two, true, 0},
      {&two, false, 0},   {&manual, true, 1}, {&manual, true, 1},
  };
  for (const Step& step : steps) {
    // Each step needs a fresh status, because a wait given a failed one does nothing.
    tStatus s;
    EXPECT_EQ(step.object->wait(0, false, s), step.succeeds);
    EXPECT_EQ(s.code, step.succeeds ? int64_t{0} : int64_t{kStatusTimedOut});
    EXPECT_EQ(step.object->getCount(), step.countAfter);
  }
}

TEST(Waitable, WaitWithAFailedStatusDoesNothing) {
  tStatus status;
  tSemaphore one(1, status);
  tStatus failed;
  failed.code = kStatusInvalidArgument;
  EXPECT_FALSE(one.wait(kWaitForever, false, failed));
  EXPECT_EQ(failed.code, kStatusInvalidArgument);
  // The unit was there to take, so a count still at 1 shows that the wait returned before touching
  // the semaphore.
  EXPECT_EQ(one.getCount(), 1u);
}

TEST(Waitable, SetAndPostCountWhenNobodyWaits) {
  tStatus status;
  tEvent autoEvent(true, false, status);
  tSemaphore semaphore(0, status);
  ASSERT_EQ(status.code, 0);
  autoEvent.set();
  autoEvent.set();   // a set event stays at 1
  EXPECT_EQ(autoEvent.getCount(), 1u);
  // Unlike repeated sets of an event, posts add up.
  for (int i = 0; i < 3; ++i) semaphore.post();
  EXPECT_EQ(semaphore.getCount(), 3u);
  EXPECT_TRUE(autoEvent.wait(0, false, status));
  EXPECT_FALSE(autoEvent.isSet());
  autoEvent.set();
  autoEvent.reset();
  // The reset withdrew the set, so this try-wait times out. It leaves the error in the shared
  // status, which is why it comes last.
  EXPECT_FALSE(autoEvent.wait(0, false, status));
  EXPECT_EQ(status.code, kStatusTimedOut);
}

TEST(Waitable, TimedWaitExpiresOnTimeWithoutAllocating) {
  host::SimulatedTime sim;
  tStatus status;
  tSemaphore semaphore(0, status);
  ASSERT_EQ(status.code, 0);
  // Sampled after the semaphore exists, so the comparison below covers the wait alone.
  const uint64_t allocations = host::allocationStats().totalAllocations;
  const uint64_t start = host::nowNs();
  tStatus waited(tStatus::kFullSize);
  EXPECT_FALSE(semaphore.wait(250000, true, waited));
  EXPECT_EQ(waited.code, kStatusTimedOut);
  // The timeout is in microseconds and the clock in nanoseconds, so 250000 becomes exactly
  // 250000000 on simulated time.
  EXPECT_EQ(host::nowNs() - start, 250000000u);
  EXPECT_EQ(host::allocationStats().totalAllocations, allocations);
  // The expired waiter left the list: a post is counted, not handed over.
  semaphore.post();
  EXPECT_EQ(semaphore.getCount(), 1u);
}

TEST(Waitable, KernelEventFailureIsReportedAndNothingQueues) {
  tStatus status;
  tSemaphore semaphore(0, status);
  // The fault starts after the semaphore is built and hits the kernel event that a blocking wait
  // needs. Even an endless wait must then return at once instead of sleeping on nothing.
  host::FaultScope fault(host::fault::kEvent);
  EXPECT_FALSE(semaphore.wait(kWaitForever, false, status));
  EXPECT_EQ(status.code, kStatusOutOfMemory);
  semaphore.post();
  // Had the failed waiter stayed in the list, the post would have gone to it and the count would
  // be 0.
  EXPECT_EQ(semaphore.getCount(), 1u);
}

}  // namespace
