// The SPI register accessor over the simulated chips, and the chip model's
// own log and failure injection.
#include <gtest/gtest.h>

#include <vector>

#include "host/faults.h"
#include "host/spiChip.h"
#include "source/registers/spi/SpiRegisterAccessor.h"
#include "spiBusStandIn.h"

namespace {

using host::SpiTransfer;
using nVQKORAS100::tStatus;
using vqzorvikkbd::SpiRegisterAccessor;

TEST(SpiRegisterAccessor, ShiftsTheMapAddressToTheChipRegister) {
  host::SimulatedSpiBus bus;
  vqtest::SpiBusStandIn spi{bus};
  struct Case {
    uint32_t chipSelect, shift, address, chipAddress;
  };
  // The shift count works modulo 32: 34 acts as 2, so 0x10 becomes 4, and 32 acts as 0, leaving
  // 0x10 unchanged.
  const Case cases[] = {{1, 2, 0x10, 4},     {0, 2, 0x1FC, 0x7F}, {1, 2, 0x620, 0x188},
                        {2, 0, 0x31, 0x31},  {0, 34, 0x10, 4},    {1, 32, 0x10, 0x10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.shift << " address " << c.address);
    bus.clearTransfers();
    SpiRegisterAccessor accessor(&spi, c.chipSelect, c.shift);
    tStatus status;
    accessor.write(c.address, 0xABCD, status);
    EXPECT_EQ(accessor.read(c.address, status), 0xABCDu);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(bus.transfers(),
              (std::vector<SpiTransfer>{{c.chipSelect, true, c.chipAddress, 0xABCD, false},
                                        {c.chipSelect, false, c.chipAddress, 0xABCD, false}}));
  }
}

TEST(SpiRegisterAccessor, PassesBusErrorsThroughAndStopsOnAnEarlierError) {
  host::SimulatedSpiBus bus;
  vqtest::SpiBusStandIn spi{bus};
  SpiRegisterAccessor accessor(&spi, 1, 2);

  bus.failTransfer(1);
  tStatus status;
  accessor.write(0x10, 1, status);
  EXPECT_EQ(status.getCode(), -52018);
  spi.failureCode = -52006;
  bus.failTransfer(1);
  tStatus second;
  accessor.read(0x10, second);
  EXPECT_EQ(second.getCode(), -52006);

  // A status that already holds an error stops the access before it reaches the bus: the read
  // returns 0 and -7 survives.
  bus.clearTransfers();
  tStatus failed;
  failed.code = -7;
  EXPECT_EQ(accessor.read(0x10, failed), 0u);
  accessor.write(0x10, 5, failed);
  EXPECT_EQ(bus.transferCount(), 0u);
  EXPECT_EQ(failed.getCode(), -7);
}

TEST(SimulatedSpiBus, KeepsOneRegisterFilePerChipSelect) {
  host::SimulatedSpiBus bus;
  ASSERT_TRUE(bus.write(0, 4, 0x11));
  ASSERT_TRUE(bus.write(1, 4, 0x22));
  bus.poke(2, 4, 0x33);
  uint32_t value = 0;
  ASSERT_TRUE(bus.read(1, 4, value));
  EXPECT_EQ(value, 0x22u);
  EXPECT_EQ(bus.peek(0, 4), 0x11u);
  EXPECT_EQ(bus.peek(2, 4), 0x33u);
  EXPECT_EQ(bus.peek(2, 5), 0u);
  EXPECT_EQ(bus.transferCount(), 3u);   // poke and peek are not transfers
}

TEST(SimulatedSpiBus, FailsByAddressAndByTransferNumber) {
  host::SimulatedSpiBus bus;
  bus.poke(1, 7, 0x5A);
  bus.failAddress(1, 7, 2);
  // Transfers failed by address still count here, so number 4 is the write to chip select 0 that
  // follows two address failures and one success.
  bus.failTransfer(4);
  uint32_t value = 0x99;
  EXPECT_FALSE(bus.read(1, 7, value));     // 1: address
  EXPECT_EQ(value, 0x99u);
  EXPECT_FALSE(bus.write(1, 7, 0x01));     // 2: address
  EXPECT_TRUE(bus.read(0, 7, value));      // 3: other chip select
  EXPECT_FALSE(bus.write(0, 8, 0x02));     // 4: fourth transfer
  EXPECT_TRUE(bus.read(1, 7, value));      // 5: address budget spent
  EXPECT_EQ(value, 0x5Au);
  EXPECT_EQ(bus.peek(0, 8), 0u);           // failed write changed nothing
  {
    host::FaultScope scope(host::SimulatedSpiBus::kFaultPoint);
    EXPECT_FALSE(bus.write(0, 8, 0x03));
  }
  EXPECT_TRUE(bus.write(0, 8, 0x04));
  const std::vector<SpiTransfer> log = bus.transfers();
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0], (SpiTransfer{1, false, 7, 0, true}));
  EXPECT_EQ(log[3], (SpiTransfer{0, true, 8, 0x02, true}));
  EXPECT_EQ(log[4], (SpiTransfer{1, false, 7, 0x5A, false}));
  // Failed writes are listed too: transfers 2, 4, 6 and 7.
  EXPECT_EQ(bus.writes().size(), 4u);
  bus.failAddress(1, 7);
  bus.clearFailures();
  EXPECT_TRUE(bus.read(1, 7, value));
}

}  // namespace
