// Waitable objects and recursive mutexes between kernel threads, on
// simulated time: FIFO wake order, time-out against signal, interruptible
// waits, manual-reset release of all waiters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "host/threads.h"
#include "host/time.h"
#include "kernel_thread.h"
#include "tsanOnly.h"
#include "vqkora/kix/nVQKIX_time.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/synchronization/tMutex.h"
#include "vqkora/synchronization/tWaitable.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;
using vqtest::KernelThread;

namespace {

// Records which waiter returned, in order.
struct Arrivals {
  std::mutex m;
  std::vector<int> order;
  void add(int who) {
    std::lock_guard<std::mutex> lock(m);
    order.push_back(who);
  }
};

TEST(WaitableThreads, WakersServeWaitersInArrivalOrder) {
  host::SimulatedTime sim;
  tStatus status;
  tSemaphore semaphore(0, status);
  tEvent autoEvent(true, false, status);
  ASSERT_EQ(status.code, 0);
  struct Case {
    tWaitableObject* object;
    std::function<void()> wakeOne;
  };
  const Case cases[] = {{&semaphore, [&] { semaphore.post(); }},
                        {&autoEvent, [&] { autoEvent.set(); }}};
  for (const Case& c : cases) {
    Arrivals arrivals;
    std::vector<std::unique_ptr<KernelThread>> waiters;
    for (int i = 0; i < 4; ++i) {
      waiters.push_back(std::make_unique<KernelThread>([&, i] {
        tStatus s;
        EXPECT_TRUE(c.object->wait(kWaitForever, false, s));
        arrivals.add(i);
      }));
      host::settle();   // waiter i is queued before waiter i+1 comes
    }
    for (int i = 0; i < 4; ++i) {
      c.wakeOne();   // exactly one waiter per wake
      host::settle();
      EXPECT_EQ(arrivals.order.size(), static_cast<size_t>(i + 1));
    }
    waiters.clear();
    EXPECT_EQ(arrivals.order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(c.object->getCount(), 0u);   // handed over, never counted
  }
}

TEST(WaitableThreads, ManualResetSetReleasesEveryWaiterAndStaysSet) {
  host::SimulatedTime sim;
  tStatus status;
  tEvent ready(false, false, status);
  ASSERT_EQ(status.code, 0);
  std::atomic<int> released{0};
  std::vector<std::unique_ptr<KernelThread>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::make_unique<KernelThread>([&] {
      tStatus s;
      EXPECT_TRUE(ready.wait(kWaitForever, true, s));
      ++released;
    }));
  }
  host::settle();
  EXPECT_EQ(released.load(), 0);
  ready.set();
  waiters.clear();
  EXPECT_EQ(released.load(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ready.wait(0, false, status));
  EXPECT_EQ(ready.getCount(), 1u);
}

// The poster's sleep ends just before, at, or just after the waiter's
// deadline: the unit is taken exactly once, by the waiter or by the count.
TEST(WaitableThreads, TimeoutAgainstSignalHandsTheUnitOverOnce) {
  host::SimulatedTime sim;
  for (int offset = -3; offset <= 3; ++offset) {
    for (int round = 0; round < 10; ++round) {
      tStatus status;
      tSemaphore semaphore(0, status);
      ASSERT_EQ(status.code, 0);
      KernelThread poster([&] {
        nVQKIX250_sleepTimeout(static_cast<uint32_t>(100 + offset));
        semaphore.post();
      });
      tStatus waited;
      const bool got = semaphore.wait(100, false, waited);
      poster.join();
      EXPECT_EQ(waited.code, got ? int64_t{0} : int64_t{kStatusTimedOut});
      EXPECT_EQ(semaphore.getCount(), got ? 0u : 1u) << offset;
      if (offset != 0) {
        EXPECT_EQ(got, offset < 0) << offset;
      }
    }
  }
}

TEST(WaitableThreads, InterruptedWaitsReportAndLeaveTheList) {
  host::SimulatedTime sim;
  tStatus status;
  tSemaphore semaphore(0, status);
  ASSERT_EQ(status.code, 0);
  for (const uint32_t timeout : {kWaitForever, 5000000u}) {
    std::atomic<bool> got{true};
    tStatus waited(tStatus::kFullSize);
    KernelThread waiter([&] { got = semaphore.wait(timeout, true, waited); });
    host::settle();
    EXPECT_TRUE(host::interruptThread(waiter.handle()));
    waiter.join();
    EXPECT_FALSE(got.load()) << timeout;
    EXPECT_EQ(waited.code, kStatusWaitInterrupted) << timeout;
    semaphore.post();   // nobody is queued any more
    EXPECT_EQ(semaphore.getCount(), 1u);
    EXPECT_TRUE(semaphore.wait(0, false, status));
  }
}

// Lets a test hold the object's lock to order a wake against an interrupt.
class LockableEvent : public tEvent {
 public:
  explicit LockableEvent(tStatus& status) : tEvent(true, false, status) {}
  using tWaitableObject::lock;
  using tWaitableObject::unlock;
  using tWaitableObject::wakeFirstLocked;
};

TEST(WaitableThreads, InterruptAfterTheWakeCountsAsSuccess) {
  host::SimulatedTime sim;
  tStatus status;
  LockableEvent event(status);
  ASSERT_EQ(status.code, 0);
  for (const uint32_t timeout : {kWaitForever, 5000000u}) {
    std::atomic<bool> got{false};
    tStatus waited;
    KernelThread waiter([&] { got = event.wait(timeout, true, waited); });
    host::settle();
    // The kernel wait returns interrupted, but a waker unlinks the waiter
    // before it can look.
    event.lock();
    EXPECT_TRUE(host::interruptThread(waiter.handle()));
    EXPECT_TRUE(event.wakeFirstLocked());
    event.unlock();
    waiter.join();
    EXPECT_TRUE(got.load()) << timeout;
    EXPECT_EQ(waited.code, 0) << timeout;
    EXPECT_EQ(event.getCount(), 0u);
  }
}

// Every wake unlinks its waiter and releases the waiter's event under the
// object's spin lock, so the list never changes unguarded.
TEST(WaitableThreads, WakesHappenUnderTheObjectsSpinLock) {
  host::SimulatedTime sim;
  tStatus status;
  tEvent autoEvent(true, false, status);
  tEvent manualEvent(false, false, status);
  tSemaphore semaphore(0, status);
  ASSERT_EQ(status.code, 0);
  struct Case {
    const char* name;
    tWaitableObject* object;
    std::function<void()> wake;
  };
  const Case cases[] = {{"auto-reset set", &autoEvent, [&] { autoEvent.set(); }},
                        {"manual-reset set", &manualEvent, [&] { manualEvent.set(); }},
                        {"post", &semaphore, [&] { semaphore.post(); }}};
  for (const Case& c : cases) {
    KernelThread waiter([&] {
      tStatus s;
      EXPECT_TRUE(c.object->wait(kWaitForever, false, s));
    });
    host::settle();
    std::vector<int> held;   // spin locks the waker held at each event release
    {
      host::KernelCallHook hook(
          host::WatchedCall::kReleaseSingleUseEvent,
          [](void*, void* context) {
            static_cast<std::vector<int>*>(context)->push_back(host::spinLocksHeldByCaller());
          },
          &held);
      c.wake();
    }
    waiter.join();
    EXPECT_EQ(held, std::vector<int>{1}) << c.name;
  }
}

// A set of an event that is already set changes nothing and takes no lock,
// yet the wait that then takes the count must still see what the setter
// wrote before it: ordered by simulated time only, ThreadSanitizer would
// report the plain variable otherwise.
void setOfASetEventThenTheWaitThatTakesIt() {
  {
    host::SimulatedTime sim;
    tStatus status;
    tEvent event(true, true, status);
    int shared = 0;
    KernelThread setter([&] {
      shared = 1;
      event.set();
    });
    KernelThread taker([&] {
      nVQKIX250_sleepTimeout(50);
      tStatus s;
      if (event.wait(0, false, s)) {
        volatile int seen = shared;
        (void)seen;
      }
    });
    setter.join();
    taker.join();
  }
  std::exit(0);
}

using WaitableOrdering = vqtest::TsanOnlyTest;

TEST_F(WaitableOrdering, ASetOfASetEventOrdersItsWritesBeforeTheWaitThatTakesTheCount) {
  EXPECT_EXIT(setOfASetEventThenTheWaitThatTakesIt(), testing::ExitedWithCode(0), "");
}

TEST(RecursiveMutexThreads, OtherThreadsWaitForTheOutermostRelease) {
  host::SimulatedTime sim;
  tStatus status;
  tRecursiveMutex mutex(status);
  ASSERT_EQ(status.code, 0);
  std::atomic<bool> entered{false};
  mutex.acquire();
  mutex.acquire();
  KernelThread other([&] {
    tRecursiveMutexGuard guard(mutex);
    EXPECT_EQ(mutex.getDepth(), 1u);
    entered = true;
  });
  host::settle();
  mutex.release();
  host::settle();
  EXPECT_FALSE(entered.load());
  EXPECT_TRUE(mutex.isOwnedByCaller());
  mutex.release();
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_FALSE(mutex.isOwnedByCaller());
}

}  // namespace
