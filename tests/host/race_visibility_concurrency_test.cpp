// The simulation must not hide the driver's races from ThreadSanitizer:
// clock reads, register reads, sleeps and spin locks other than the one that
// guards the data are no ordering, however the scheduler serialises time.
// Only meaningful in the ThreadSanitizer build; skipped elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/iomem.h"
#include "host/time.h"
#include "kernel_thread.h"
#include "tsanOnly.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace {

using vqtest::KernelThread;

// Two threads touch one plain variable, ordered only by what `between` does
// on both sides.
template <class Between>
void unorderedAccesses(Between between) {
  host::SimulatedTime sim;
  host::RegisterWindow window("regs", 0x10);
  int shared = 0;
  {
    KernelThread writer([&] {
      shared = 1;
      between(window, 0);
    });
    KernelThread reader([&] {
      between(window, 1);
      volatile int seen = shared;
      (void)seen;
    });
  }
}

using RaceVisibility = vqtest::TsanOnlyTest;

void orderedByTimeOnly() {
  unorderedAccesses([](host::RegisterWindow& w, int side) {
    // The reader runs well after the writer in simulated time.
    nVQKIX250_sleepTimeout(side == 0 ? 10 : 50);
    nVQKIX100_memoryRead32(w.memory());
    nVQKIX1_getMonotonicCounter();
  });
  std::exit(0);
}

void orderedByTwoSpinLocks() {
  void* locks[2] = {nVQKIX100_createSpinLock(), nVQKIX100_createSpinLock()};
  unorderedAccesses([&](host::RegisterWindow&, int side) {
    nVQKIX250_sleepTimeout(side == 0 ? 10 : 50);
    const uint64_t state = nVQKIX110_acquireSpinLockInterrupt(locks[side]);
    nVQKIX110_releaseSpinLockInterrupt(locks[side], state);
  });
  std::exit(0);
}

// The control: one spin lock around both accesses orders them.
void orderedByOneSpinLock() {
  void* lock = nVQKIX100_createSpinLock();
  {
    host::SimulatedTime sim;
    int shared = 0;
    KernelThread writer([&] {
      const uint64_t state = nVQKIX110_acquireSpinLockInterrupt(lock);
      shared = 1;
      nVQKIX110_releaseSpinLockInterrupt(lock, state);
    });
    KernelThread reader([&] {
      nVQKIX250_sleepTimeout(50);
      const uint64_t state = nVQKIX110_acquireSpinLockInterrupt(lock);
      volatile int seen = shared;
      (void)seen;
      nVQKIX110_releaseSpinLockInterrupt(lock, state);
    });
    writer.join();
    reader.join();
  }
  std::exit(0);
}

TEST_F(RaceVisibility, TimeAndRegisterReadsAreNoOrdering) {
  EXPECT_EXIT(orderedByTimeOnly(), testing::ExitedWithCode(vqtest::kTsanExitCode), "ThreadSanitizer: data race");
}

TEST_F(RaceVisibility, AnotherSpinLockIsNoOrdering) {
  EXPECT_EXIT(orderedByTwoSpinLocks(), testing::ExitedWithCode(vqtest::kTsanExitCode),
              "ThreadSanitizer: data race");
}

TEST_F(RaceVisibility, TheSameSpinLockOrders) {
  EXPECT_EXIT(orderedByOneSpinLock(), testing::ExitedWithCode(0), "");
}

}  // namespace
