// The register holders with the board's generated maps over the FPGA address
// layout of the simulated BAR0 and the adjustment DAC on the SPI bus: the
// seven names in order with their versions, and a by-name write of each map
// reaching its block at its offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardMapSupport.h"
#include "driverDoubles/boardHolders.h"
#include "host/adjustmentDac.h"
#include "source/registers/FpgaAddressMap.h"
#include "spiBusStandIn.h"
#include "vqPeloTools/pixDispatcher.h"

namespace {

using namespace boardmaps;

// Registers the maps of all three holders in one registry and writes to each map through the
// registration found under its name and version, then checks where the write came out.
TEST(BoardHolders, RegisteredMapsReachTheirBlocks) {
  host::Bar0Window bar0;
  host::FpgaAndCpldBlocks blocks;
  blocks.mountIn(bar0);
  host::SimulatedSpiBus bus;
  host::AdjustmentDacChip chip(host::AdjustmentDacChip::Form::kAd5686);
  bus.attach(2, &chip);
  vqtest::SpiBusStandIn spi{bus};
  // The layout takes the address of the simulated BAR0 memory as its base, so the windows of both
  // FPGA holders lie inside that memory.
  vqzorvikkbd::FpgaAddressMap layout(reinterpret_cast<uint64_t>(bar0.memory()));
  vqtest::tBoardFpgaRegisters fpga(layout.getRegisterWindows());
  vqtest::tBoardCpldRegisters cpld(layout.getLargeWindows());
  vqtest::tBoardAdjustmentDacRegisters dacs(1, &spi);
  // This holder was built for the AD5686, so it has no AD5664 map to offer.
  EXPECT_EQ(dacs.getAd5664RegMap(), nullptr);

  vqpelotools::tPixDispatcher registry;
  tStatus s;
  // The rows below are in registration order, and names are compared by position, so this order
  // must match them.
  fpga.registerRegMaps(registry, s);
  cpld.registerRegMaps(registry, s);
  dacs.registerRegMaps(registry, s);
  ASSERT_EQ(s.getCode(), 0);
  ASSERT_EQ(registry.getNumberOfRegistrations(), 7u);

  struct Row {
    const char* name;
    const char* version;
    uint32_t id;
    uint64_t value;
    uint64_t bar0Offset;   // where the write lands; 0: on the SPI bus
  };
  // Each offset is the block's base plus the register offset in the id: 0x4C in the block at
  // 0x80100 gives 0x8014C. The auxiliary and CPLD maps share the base 0x81000.
  const Row rows[] = {
      {"ZorvikRegMap", "1.0.0f18102410", 0x8000000C, 0x5A, 0x8000C},
      {"JesdMgtControlRegMap", "1.0.0f18102410", 0x0000004C, 1, 0x8014C},
      {"JesdMgtDrpRegMap", "1.0.0f18102410", 0x80000000, 0x155, 0x80200},
      {"S25FlashRegMap", "1.0.0f18102410", 0x80000004, 0xA5, 0x80304},
      {"AuxInterfaceRegMap", "2.0.0f17030210", 0x00000010, 1, 0x81010},
      {"ZorvikAfeCpldRegMap", "2.0.0f17030210", 0x8000002C, 0x77, 0x8102C},
      {"Ad5686RegMap", "21.8.0f113", 0x80000003, 0x18000, 0},
  };
  std::vector<char> names(7 * 64);
  registry.getRegistrationNames(names.data(), s);
  host::startTrace();
  for (size_t i = 0; i < 7; ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(std::string(names.data() + 64 * i), r.name);
    const std::string asked = std::string(r.name) + "_Ver" + r.version;
    vqpelotools::RegistrationWrapper<vqpelotools::tPixMap>* registration = nullptr;
    registry.getRegistration(asked.c_str(), registration, s, nullptr);
    ASSERT_EQ(s.getCode(), 0);
    ASSERT_NE(registration, nullptr);
    // Drops the accesses recorded so far, so that the check below sees this write alone.
    host::takeTrace();
    registration->getMap()->write(r.id, r.value, false, s, 0);
    EXPECT_EQ(s.getCode(), 0);
    std::vector<Access> hw = bar0Accesses();
    if (r.bar0Offset != 0) {
      EXPECT_EQ(hw, (std::vector<Access>{{'w', r.bar0Offset, r.value}}));
    } else {
      EXPECT_TRUE(hw.empty());
      // Register 3 with 0x18000 is DAC B with code 0x8000 and the update bit, hence 0x328000.
      EXPECT_EQ(chip.words(), std::vector<uint32_t>{0x328000});
    }
  }
  host::stopTrace();
  EXPECT_EQ(chip.dacs()[1].output, 0x8000u);
  tStatus u;
  dacs.unregisterRegMaps(registry, u);
  cpld.unregisterRegMaps(registry, u);
  fpga.unregisterRegMaps(registry, u);
  EXPECT_EQ(u.getCode(), 0);
  EXPECT_EQ(registry.getNumberOfRegistrations(), 0u);
  // The chip and the blocks are destroyed before the bus and the BAR0 window that refer to them,
  // so both are taken out first.
  bus.attach(2, nullptr);
  blocks.unmountFrom(bar0);
}

}  // namespace
