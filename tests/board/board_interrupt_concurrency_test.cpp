// The bridge fires DMA and board interrupts while handlers come and go and
// the object set is torn down; a board word rewritten under the handler's
// read arrives whole.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "boardKitFixture.h"
#include "driverDoubles/interruptDoubles.h"
#include "host/faults.h"
#include "kernel_thread.h"
#include "source/teshPrimitives/TeshPrimitives.h"
#include "tsanOnly.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace vqtest {
namespace {

using vqzorvikkbd::TeshPrimitives;

class BoardInterruptRace : public BoardKitTest {
 protected:
  TeshPrimitives* makeSet() {
    makeBoard();
    tStatus status;
    auto* set = new (VQ_NEW_ARGS(status)) TeshPrimitives(device_.get(), nullptr, status);
    EXPECT_EQ(status.getCode(), 0);
    set->getInterruptManager()->enableInterrupts(status);
    return set;
  }
};

TEST_F(BoardInterruptRace, FiringWhileHandlersComeAndGoAndTheSetGoes) {
  TeshPrimitives* set = makeSet();
  host::BridgeModel& bridge = board_->bridge().interrupts();
  std::atomic<bool> stop{false};
  std::atomic<int> fired{0};
  KernelThread model(
      [&] {
        host::HostWork work;
        for (uint32_t i = 0; !stop.load(); ++i) {
          if (i % 5 == 4) {
            bridge.raise({}, i % 10 == 9 ? 0x0000000100000000ull : 0xA5ull);
          } else {
            bridge.raise({0xD0000000u | (i % 4), 0x90000000u | ((i + 1) % 4)});
          }
          ++fired;
          nVQKIX250_sleepTimeout(20);
        }
      },
      "board model");
  EventLog log;
  DmaHandlerDouble a(0, &log), b(1, &log), c(2, &log), d(3, &log);
  DmaHandlerDouble* handlers[] = {&a, &b, &c, &d};
  auto* im = set->getInterruptManager();
  for (int round = 0; round < 40; ++round) {
    tStatus status;
    for (int i = 0; i < 4; ++i) {
      im->registerDmaInterruptHandler(handlers[i], (round + i) % 2 == 0, status);
    }
    nVQKIX250_sleepTimeout(50);
    for (auto* h : handlers) im->unregisterDmaInterruptHandler(h, status);
    EXPECT_EQ(status.getCode(), 0);
    log.take();
  }
  delete set;
  stop = true;
  model.join();
  quiesce();
  EXPECT_GT(fired.load(), 40);
  EXPECT_GT(a.services + b.services + c.services + d.services, 0);
  // Only the two words raised ever reached the device.
  for (uint64_t w : device_->boardWords()) {
    EXPECT_TRUE(w == 0xA5ull || w == 0x0000000100000000ull) << std::hex << w;
  }
}

// While the service routine's lock is held, no DMA handler record changes:
// registering and unregistering wait for the lock before they write.
TEST_F(BoardInterruptRace, DmaHandlerRecordsChangeOnlyUnderTheServiceRoutinesLock) {
  TeshPrimitives* set = makeSet();
  auto* im = set->getInterruptManager();
  auto* routineLock = im->getPrimaryLock();
  ASSERT_NE(routineLock, nullptr);
  DmaHandlerDouble handler(2, nullptr);
  for (const bool registering : {true, false}) {
    SCOPED_TRACE(registering ? "register" : "unregister");
    std::atomic<bool> done{false};
    tStatus status;
    ASSERT_TRUE(routineLock->acquire());
    KernelThread changer([&] {
      if (registering) {
        im->registerDmaInterruptHandler(&handler, false, status);
      } else {
        im->unregisterDmaInterruptHandler(&handler, status);
      }
      done = true;
    });
    host::settle();   // the changer runs until it blocks
    EXPECT_FALSE(done.load()) << "the record changed under the routine's lock";
    routineLock->release();
    changer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(status.getCode(), 0);
  }
  delete set;
  quiesce();
}

#ifndef VQ_TEST_TSAN
// A bridge that rewrites the board word while its output is off: the
// handler's single 64-bit read gives the old or the new word, never half of
// each. (A race by design: left out of the ThreadSanitizer build.)
TEST_F(BoardInterruptRace, ABoardWordRewrittenMeanwhileArrivesWhole) {
  TeshPrimitives* set = makeSet();
  host::BridgeModel& bridge = board_->bridge().interrupts();
  constexpr uint64_t kOld = 0x0000000100000001ull;
  constexpr uint64_t kNew = 0x0000002000000002ull;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (uint64_t i = 0; !stop.load(); ++i) bridge.rewriteBoardWord(i % 2 ? kNew : kOld);
  });
  for (int round = 0; round < 20; ++round) {
    bridge.raise({}, kOld);
    quiesce();
  }
  stop = true;
  writer.join();
  delete set;
  const auto words = device_->boardWords();
  ASSERT_FALSE(words.empty());
  for (uint64_t w : words) EXPECT_TRUE(w == kOld || w == kNew) << std::hex << w;
  const int32_t code = device_->gate.getCloseStatus();
  EXPECT_TRUE(code == -63171 || code == -63170) << code;
}
#endif

}  // namespace
}  // namespace vqtest
