// Two sessions' requests on one map run one after the other: each holds
// the registration's mutex around the map operation.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "driverDoubles/boardRegisterDoubles.h"
#include "host/bar0.h"
#include "host/spiChip.h"
#include "host/userMemory.h"
#include "source/registers/ZorvikDeviceRegisters.h"
#include "source/utilities/pixRequests.h"

namespace {

// Two threads write different fields through the same registered map, 2000 times each. The map
// double counts overlapping operations, and that count must stay 0.
TEST(PixRequestConcurrency, TwoSessionsOnOneMapNeverInterleave) {
  host::Bar0Window bar0;
  host::MemoryBlock fpgaBlocks{"fpga", 0x400};
  host::MemoryBlock cpldWindow{"cpld", 0x1000};
  bar0.mount(0x80000, fpgaBlocks);
  bar0.mount(0x81000, cpldWindow);
  host::SimulatedSpiBus spi;
  vqzorvikkbd::FpgaAddressMap layout{reinterpret_cast<uint64_t>(bar0.memory())};
  vqtest::StandInFpga fpga{layout};
  vqtest::StandInCpld cpld{layout, spi};
  vqtest::StandInAdjustmentDacRegisters dacs{1, &cpld};
  nVQKORAS100::tStatus status;
  vqzorvikkbd::ZorvikDeviceRegisters registry(&fpga, &cpld, &dacs, status);
  ASSERT_EQ(status.getCode(), 0);
  const std::string text = "ZorvikRegMap_Ver1.0.0f0";
  const uint64_t address = host::userAlloc(text.size());
  // The name is copied without a terminator; its length travels with the request.
  host::userWrite(address, text.data(), text.size());

  std::atomic<int> ready{0};
  std::vector<std::thread> sessions;
  for (uint32_t s = 0; s < 2; ++s) {
    sessions.emplace_back([&, s] {
      // Each thread waits until both have started, so the loops run at the same time rather than
      // one after the other.
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      for (uint32_t i = 0; i < 2000; ++i) {
        nVQKORAS100::tStatus st;
        uint64_t value = s * 1000 + i;
        // Session 0 writes the register at 0x40 and session 1 the one at 0x44.
        vqzorvikkbd::pixFieldRequest(nullptr, registry, {address, text.size()},
                                     vqzorvikkbd::tPixOperation::kWrite, 0x80000040 + 4 * s,
                                     value, true, false, 0, st);
        EXPECT_EQ(st.getCode(), 0);
      }
    });
  }
  // Joining first makes the final reads below race-free.
  for (std::thread& t : sessions) t.join();
  EXPECT_EQ(fpga.registers.getZorvikRegMap()->overlaps.load(), 0u);
  // The last values are 0 * 1000 + 1999 and 1 * 1000 + 1999, so neither session's final write was
  // lost or landed in the other's register.
  EXPECT_EQ(fpgaBlocks.peek(0x40), 1999u);
  EXPECT_EQ(fpgaBlocks.peek(0x44), 2999u);
  host::userFreeAll();
}

}  // namespace
