// The simulated SPI chips are shared by the test thread and the board
// simulation's threads: transfers from several threads stay whole.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/spiChip.h"

namespace {

TEST(SimulatedSpiBusConcurrency, TransfersFromSeveralThreadsAreAllLoggedAndApplied) {
  host::SimulatedSpiBus bus;
  constexpr uint32_t kThreads = 4;
  constexpr uint32_t kPerThread = 500;
  bus.failTransfer(kThreads * kPerThread);   // exactly one transfer, mid-run
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&bus, t] {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        bus.write(t, i, i + 1);
        uint32_t value = 0;
        bus.read(t, i, value);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  const std::vector<host::SpiTransfer> log = bus.transfers();
  ASSERT_EQ(log.size(), 2u * kThreads * kPerThread);
  uint32_t failed = 0;
  for (const host::SpiTransfer& x : log) failed += x.failed ? 1 : 0;
  EXPECT_EQ(failed, 1u);
  EXPECT_EQ(bus.writes().size(), kThreads * kPerThread);
}

}  // namespace
