// The board's registry over stand-in FPGA and CPLD objects with the real
// holders: the nine registrations in order, the FPGA exchange and its
// withdrawal, failures part-way, teardown; the holders and the BAR0 layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driverDoubles/boardRegisterDoubles.h"
#include "host/bar0.h"
#include "host/faults.h"
#include "host/memory.h"
#include "host/spiChip.h"
#include "host/trace.h"
#include "source/registers/ZorvikDeviceRegisters.h"

namespace {

using nVQKORAS100::tStatus;
using vqpelotools::tPixMap;
using vqzorvikkbd::FpgaAddressMap;
using vqzorvikkbd::ZorvikDeviceRegisters;

// Lists the registered names in registry order. The registry fills one 64-byte slot per
// registration, and each slot is read as a zero-terminated string. An empty registry is skipped,
// because an empty vector has no buffer to pass.
std::vector<std::string> namesOf(vqpelotools::tPixDispatcher& registry) {
  std::vector<std::string> out;
  std::vector<char> buffer(registry.getNumberOfRegistrations() * 64);
  tStatus s;
  if (!buffer.empty()) registry.getRegistrationNames(buffer.data(), s);
  for (size_t i = 0; i < buffer.size(); i += 64) out.push_back(std::string(buffer.data() + i));
  return out;
}

// These must stay equal to the first four entries of kNine, in the same order: the tests below
// split kNine at index 4 to separate the FPGA names from the rest.
const std::vector<std::string> kFpgaNames = {"ZorvikRegMap", "JesdMgtControlRegMap",
                                             "JesdMgtDrpRegMap", "S25FlashRegMap"};
const std::vector<std::string> kNine = {
    "ZorvikRegMap",      "JesdMgtControlRegMap", "JesdMgtDrpRegMap",
    "S25FlashRegMap",    "AuxInterfaceRegMap",   "ZorvikAfeCpldRegMap",
    "Ad5686RegMap",      "Dac38j84RegMap",       "Lmk04828RegMap"};

// The board's parts in BAR0, as the primitive set builds them.
struct Board {
  // Builds the parts on one simulated BAR0. The FPGA blocks at 0x80000 span 0x400 bytes, enough
  // for four windows of 0x100, and the CPLD window follows at 0x81000. The variant decides which
  // adjustment DAC map exists; the default of 1 gives the Ad5686 map that kNine expects.
  explicit Board(uint32_t variant = 1)
      : layout(reinterpret_cast<uint64_t>(bar0.memory())),
        fpga(std::make_unique<vqtest::StandInFpga>(layout)),
        cpld(layout, spi),
        dacs(variant, &cpld) {
    bar0.mount(0x80000, fpgaBlocks);
    bar0.mount(0x81000, cpldWindow);
    setFpgaVersions(*fpga);
  }
  // Gives the FPGA maps a current and an oldest accepted version. The flash map gets a later
  // oldest version than the other three, which lets a test request a version that only this map
  // refuses. Static, because replacement FPGA objects outside a Board need the same versions.
  static void setFpgaVersions(vqtest::StandInFpga& f) {
    for (auto* map : {f.registers.getZorvikRegMap(), f.registers.getJesdMgtControlRegMap(),
                      f.registers.getJesdMgtDrpRegMap(), f.registers.getS25FlashRegMap()}) {
      map->version = "1.0.0f18102410";
      map->oldest = "1.0.0d15051113";
    }
    f.registers.getS25FlashRegMap()->oldest = "1.0.0d15061915";
  }
  // Declaration order matters: members are initialised in this order, and the layout needs the
  // BAR0 memory, the FPGA and CPLD need the layout, and the DAC holder needs the CPLD.
  host::Bar0Window bar0;
  host::MemoryBlock fpgaBlocks{"fpga", 0x400};
  host::MemoryBlock cpldWindow{"cpld", 0x1000};
  host::SimulatedSpiBus spi;
  FpgaAddressMap layout;
  std::unique_ptr<vqtest::StandInFpga> fpga;
  vqtest::StandInCpld cpld;
  vqtest::StandInAdjustmentDacRegisters dacs;
};

struct BoardRegistryTest : testing::Test {
  // Taken before the test body runs and compared after it, when the body's local boards and
  // registries are already destroyed. A block still alive in TearDown is therefore a leak.
  uint64_t blocksBefore = host::liveKernelBlocks();
  void TearDown() override { EXPECT_EQ(host::liveKernelBlocks(), blocksBefore); }
};

TEST_F(BoardRegistryTest, NineRegistrationsInOrder) {
  Board board;
  tStatus status;
  ZorvikDeviceRegisters registry(board.fpga.get(), &board.cpld, &board.dacs, status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(namesOf(registry), kNine);
  EXPECT_EQ(registry.getNumberOfRegistrations(), 9u);
  uint64_t sum = 0;
  for (const std::string& n : kNine) sum += n.size();
  // The list size counts one byte more than the text of each name, hence the 9 on top of the sum.
  EXPECT_EQ(registry.getSizeOfRegistrationList(), sum + 9);

  struct Case {
    const char* name;
    tPixMap* map;
  };
  const Case cases[] = {
      {"ZorvikRegMap_Ver1.0.0f18102410", board.fpga->registers.getZorvikRegMap()},
      {"S25FlashRegMap_Ver1.0.0d15061915", board.fpga->registers.getS25FlashRegMap()},
      {"ZorvikAfeCpldRegMap_Ver1.0.0f0", board.cpld.registers.getAfeCpldRegMap()},
      {"Ad5686RegMap_Ver1.0.0f0", board.dacs.getAd5686RegMap()},
      {"Dac38j84RegMap_Ver21.8.0f113", registry.getDac38j84RegMap()},
      {"Lmk04828RegMap_Ver1.0.0a0", registry.getLmk04828RegMap()},
  };
  // The requested string is the registered name plus a version suffix. A version equal to the
  // map's current or oldest one is accepted, and the pointer returned must be the holder's own
  // map, not merely one of the same name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tStatus s;
    tPixMap* map = nullptr;
    registry.getRegistration(c.name, map, s, nullptr);
    EXPECT_EQ(s.getCode(), 0);
    EXPECT_EQ(map, c.map);
  }
  tStatus older;
  tPixMap* map = nullptr;
  // This version lies before the flash map's oldest accepted one, 1.0.0d15061915. The name is
  // found but refused, which gives -240000 instead of the -240024 of an absent name.
  registry.getRegistration("S25FlashRegMap_Ver1.0.0d15051113", map, older, nullptr);
  EXPECT_EQ(older.getCode(), -240000);
}

TEST_F(BoardRegistryTest, ChipMapsReachTheirChipSelects) {
  Board board;
  tStatus status;
  ZorvikDeviceRegisters registry(board.fpga.get(), &board.cpld, &board.dacs, status);
  // The SPI side counts registers, the map counts bytes: offset 0x10 divided by 4 is address 4 on
  // the bus.
  board.spi.poke(1, 0x10 / 4, 0x5A);
  tPixMap* lmk = nullptr;
  registry.getRegistration("Lmk04828RegMap_Ver21.8.0f113", lmk, status, nullptr);
  ASSERT_NE(lmk, nullptr);
  uint64_t value = 0;
  lmk->read(0xC0000010, value, status, 0);   // product id, read-only
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(value, 0x5Au);
  // Exactly one transfer also shows that building the registry and looking up the map cause no SPI
  // traffic.
  ASSERT_EQ(board.spi.transfers().size(), 1u);
  EXPECT_EQ(board.spi.transfers()[0].chipSelect, 1u);
  EXPECT_EQ(board.spi.transfers()[0].address, 4u);
  tPixMap* dac = nullptr;
  registry.getRegistration("Dac38j84RegMap_Ver21.8.0f113", dac, status, nullptr);
  dac->refresh(0x80000000, status, 0);
  EXPECT_EQ(board.spi.transfers().back().chipSelect, 0u);
  EXPECT_EQ(status.getCode(), 0);
}

TEST_F(BoardRegistryTest, SetFpgaMovesTheFourNamesToTheEnd) {
  Board board;
  tStatus status;
  ZorvikDeviceRegisters registry(board.fpga.get(), &board.cpld, &board.dacs, status);
  auto reloaded = std::make_unique<vqtest::StandInFpga>(board.layout);
  Board::setFpgaVersions(*reloaded);
  // The old four names are removed and the new maps are added at the end, so the five other
  // registrations move to the front.
  registry.setFpga(reloaded.get(), status);
  EXPECT_EQ(status.getCode(), 0);
  std::vector<std::string> expected(kNine.begin() + 4, kNine.end());
  expected.insert(expected.end(), kFpgaNames.begin(), kFpgaNames.end());
  EXPECT_EQ(namesOf(registry), expected);
  tPixMap* map = nullptr;
  registry.getRegistration("ZorvikRegMap_Ver1.0.0f18102410", map, status, nullptr);
  EXPECT_EQ(map, reloaded->registers.getZorvikRegMap());
  // The old FPGA object is freed only here, once the registry has switched to the new one. The
  // registry works with the caller's objects and does not keep them alive.
  board.fpga = std::move(reloaded);

  // A missing FPGA name is reported; the new maps are registered only when
  // that left the status good.
  tStatus missing;
  registry.remove("JesdMgtDrpRegMap", missing);
  auto third = std::make_unique<vqtest::StandInFpga>(board.layout);
  Board::setFpgaVersions(*third);
  registry.setFpga(third.get(), missing);
  EXPECT_EQ(missing.getCode(), -240024);
  // One name was removed by hand and setFpga removes the other three before it gives up on adding:
  // 9 - 1 - 3 = 5.
  EXPECT_EQ(registry.getNumberOfRegistrations(), 5u);
  board.fpga = std::move(third);
}

TEST_F(BoardRegistryTest, AFailedReloadWithdrawsTheFpgaMaps) {
  Board board;
  tStatus status;
  // Held by pointer so that the test can choose when the registry is destroyed relative to the
  // FPGA objects.
  auto registry = std::make_unique<ZorvikDeviceRegisters>(board.fpga.get(), &board.cpld,
                                                          &board.dacs, status);
  // The finish step: a new FPGA object fails, the old one is already gone.
  board.fpga.reset();
  tStatus reload;
  // The FPGA object is already freed at this point, so the withdrawal has to work without calling
  // into it.
  registry->withdrawFpga(reload);
  EXPECT_EQ(reload.getCode(), 0);
  EXPECT_EQ(registry->getFpga(), nullptr);
  EXPECT_EQ(namesOf(*registry), std::vector<std::string>(kNine.begin() + 4, kNine.end()));
  for (const std::string& name : kFpgaNames) {
    tStatus s;
    tPixMap* map = nullptr;
    // The error must be the one for an absent name, which shows that the entry itself is gone and
    // not just refused for its version.
    registry->getRegistration((name + "_Ver1.0.0f0").c_str(), map, s, nullptr);
    EXPECT_EQ(s.getCode(), -240024) << name;
  }
  // A later reload registers its maps without missing the withdrawn names.
  auto next = std::make_unique<vqtest::StandInFpga>(board.layout);
  Board::setFpgaVersions(*next);
  tStatus later;
  // With no FPGA set there is nothing to remove first, so the status stays good and the four new
  // maps bring the count from 5 back to 9. Compare the hand-removed name above, which ends in
  // -240024.
  registry->setFpga(next.get(), later);
  EXPECT_EQ(later.getCode(), 0);
  EXPECT_EQ(registry->getNumberOfRegistrations(), 9u);
  // Destruction after another withdrawal calls into no FPGA object
  // (AddressSanitizer sees any use of the freed one).
  registry->withdrawFpga(later);
  next.reset();
  registry.reset();
}

TEST_F(BoardRegistryTest, ConstructionWithAnErrorRegistersNothing) {
  Board board;
  tStatus status;
  // The error is in place before construction, so the constructor must leave out every
  // registration. The chip maps still exist as part of the registry object and answer with their
  // versions.
  status.code = -52018;
  ZorvikDeviceRegisters registry(board.fpga.get(), &board.cpld, &board.dacs, status);
  EXPECT_EQ(registry.getNumberOfRegistrations(), 0u);
  EXPECT_STREQ(registry.getLmk04828RegMap()->getVersion(), "21.8.0f113");
  EXPECT_STREQ(registry.getDac38j84RegMap()->getOldestCompatibleVersion(), "1.0.0a0");
  EXPECT_EQ(board.spi.transferCount(), 0u);
}

TEST_F(BoardRegistryTest, EachAllocationOrMutexFailingKeepsEarlierRegistrations) {
  struct Point {
    const char* name;
    uint64_t perRegistration;   // calls of the point per registration
  };
  // Each registration: the registration, the name copy and at times the
  // list's growth from the allocator; one mutex.
  for (const char* point : {host::fault::kMalloc, host::fault::kMutex}) {
    // Fails a later call on each round until construction gets through without reaching the armed
    // one. The index counts from zero: k = 0 hits the very first call, and a run that makes n
    // calls succeeds at k = n.
    for (uint64_t k = 0;; ++k) {
      SCOPED_TRACE(testing::Message() << point << " " << k);
      Board board;
      tStatus status;
      // Armed only after the board is built, so the board's own setup neither fails nor uses up
      // calls.
      host::armFault(point, k);
      auto registry = std::make_unique<ZorvikDeviceRegisters>(board.fpga.get(), &board.cpld,
                                                              &board.dacs, status);
      // The count is read and the fault disarmed before anything else runs, so the checks below
      // neither add calls nor fail themselves.
      const uint64_t calls = host::faultPointCalls(point);
      host::disarmAllFaults();
      if (status.getCode() == 0) {
        // Success at k = 0 would mean that the constructor never reached this fault point and that
        // the loop had tested nothing.
        EXPECT_GT(k, 0u);
        EXPECT_LE(calls, k);
        break;
      }
      EXPECT_EQ(status.getCode(), -52000);
      // Whatever came before the failure stays, in order.
      const std::vector<std::string> names = namesOf(*registry);
      // The surviving names must be a prefix of kNine: a failure at the third registration, for
      // example, leaves the first two and none after it.
      EXPECT_EQ(names, std::vector<std::string>(kNine.begin(), kNine.begin() + names.size()));
      EXPECT_LT(names.size(), 9u);
      registry.reset();
      // Checked on each round while the board is still alive, so a leak is tied to the k that
      // caused it.
      EXPECT_EQ(host::liveKernelBlocks(), blocksBefore);
    }
  }
}

TEST_F(BoardRegistryTest, TeardownRemovesLeftoversWithoutAllocating) {
  Board board;
  tStatus status;
  auto registry = std::make_unique<ZorvikDeviceRegisters>(board.fpga.get(), &board.cpld,
                                                          &board.dacs, status);
  vqtest::StandInWindowMap extra{board.layout.getRegisterWindows(), 0, 0, 0};
  // Thirty extra names on top of the nine leave entries that the registry's owner never added
  // itself and that teardown must still release.
  for (int i = 0; i < 30; ++i) registry->add(("Extra" + std::to_string(i)).c_str(), &extra, status);
  ASSERT_EQ(status.getCode(), 0);
  // Allocation fails from here on, so a teardown that needed memory to list or remove the
  // leftovers would leave blocks behind.
  host::FaultScope noMemory(host::fault::kMalloc);
  registry.reset();
  EXPECT_EQ(host::liveKernelBlocks(), blocksBefore);
}

TEST_F(BoardRegistryTest, AdjustmentDacHolderByVariant) {
  struct Case {
    uint32_t variant;
    bool has5664, has5686;
    std::vector<std::string> names;
  };
  // Variant 0 has only the Ad5664 map, variant 1 only the Ad5686 map, and variant 2 neither; for
  // variant 2, registering still succeeds and adds nothing.
  const Case cases[] = {{0, true, false, {"Ad5664RegMap"}},
                        {1, false, true, {"Ad5686RegMap"}},
                        {2, false, false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    Board board(c.variant);
    EXPECT_EQ(board.dacs.getAd5664RegMap() != nullptr, c.has5664);
    EXPECT_EQ(board.dacs.getAd5686RegMap() != nullptr, c.has5686);
    vqpelotools::tPixDispatcher registry;
    tStatus status;
    board.dacs.registerRegMaps(registry, status);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(namesOf(registry), c.names);
    // Writes go to chip select 2 over SPI.
    if (!c.names.empty()) {
      tPixMap* map = nullptr;
      registry.getRegistration((c.names[0] + "_Ver1.0.0f0").c_str(), map, status, nullptr);
      map->write(0x80000008, 0x1234, true, status, 0);
      ASSERT_EQ(board.spi.transfers().size(), 1u);
      EXPECT_EQ(board.spi.transfers()[0].chipSelect, 2u);
    }
    board.dacs.unregisterRegMaps(registry, status);
    EXPECT_EQ(registry.getNumberOfRegistrations(), 0u);
  }
}

// Every name is removed, each on a status of its own: a missing one and an
// error the caller brought in stop none of the others; the first error is
// what the caller gets back.
TEST_F(BoardRegistryTest, CpldHolderUnregisterRemovesEveryNameItFinds) {
  // One starting state for the unregister call: which of the two names are present, the error
  // already in the caller's status (0 for none), and the code expected afterwards.
  struct Case {
    const char* name;
    bool withAux, withAfeCpld;
    int64_t incoming;
    int64_t code;
  };
  const Case cases[] = {
      {"both registered", true, true, 0, 0},
      {"the second missing", true, false, 0, -240024},
      {"the first missing", false, true, 0, -240024},
      {"an earlier error", true, true, -52018, -52018},
      {"an earlier error and the first missing", false, true, -52018, -52018},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    vqpelotools::tPixDispatcher registry;
    // Setup uses a status of its own, so that a failed registration stops the test here and does
    // not pass for a result of the unregister call.
    tStatus added;
    auto& maps = board.cpld.registers;
    if (c.withAux) registry.add("AuxInterfaceRegMap", maps.getAuxInterfaceRegMap(), added);
    if (c.withAfeCpld) registry.add("ZorvikAfeCpldRegMap", maps.getAfeCpldRegMap(), added);
    ASSERT_EQ(added.getCode(), 0);
    tStatus status;
    if (c.incoming != 0) status.setCode(c.incoming, "test", "here", 1);
    board.cpld.unregisterRegMaps(registry, status);
    EXPECT_EQ(status.getCode(), c.code);
    // Nothing may remain in any of the cases, including those where the caller's error was set
    // beforehand or the first name was missing.
    EXPECT_EQ(registry.getNumberOfRegistrations(), 0u);
  }
}

TEST_F(BoardRegistryTest, FpgaAddressLayout) {
  // A made-up base is enough, since the layout is only asked for addresses and sizes and nothing
  // is accessed through them.
  const uint64_t bar0 = 0x7f0000000000ull;
  FpgaAddressMap layout(bar0);
  // The last two windows cover the same 0x1000 bytes at 0x81000. The large windows are not a
  // separate table but the tail of this one, starting at index 4. The register port at 0x82000 has
  // no entry here.
  const uint64_t offsets[6] = {0x80000, 0x80100, 0x80200, 0x80300, 0x81000, 0x81000};
  const uint64_t sizes[6] = {0x100, 0x100, 0x100, 0x100, 0x1000, 0x1000};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(layout.getRegisterWindows()[i].mappedAddress, bar0 + offsets[i]) << i;
    EXPECT_EQ(layout.getRegisterWindows()[i].size, sizes[i]) << i;
  }
  EXPECT_EQ(layout.getLargeWindows(), layout.getRegisterWindows() + 4);
  EXPECT_EQ(layout.getRegisterPortAddress(), bar0 + 0x82000);
}

TEST_F(BoardRegistryTest, HolderMapsWriteTheirBlocks) {
  Board board;
  host::startTrace();
  tStatus status;
  // The top bit of the register offset does not reach the bus: 0x80000010 lands at 0x80300 + 0x10
  // = 0x80310 in the flash window, and 0x80000404 at 0x81000 + 0x404 = 0x81404 in the CPLD window.
  board.fpga->registers.getS25FlashRegMap()->write(0x80000010, 7, true, status, 0);
  board.cpld.registers.getAfeCpldRegMap()->write(0x80000404, 9, true, status, 0);
  auto trace = host::takeTrace();
  host::stopTrace();
  EXPECT_EQ(status.getCode(), 0);
  // One bus access per write; a read before the write would raise this count.
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].address, 0x80310u);
  EXPECT_EQ(trace[1].address, 0x81404u);
}

}  // namespace
