// The register-map requests' work over the board registry on the simulated
// BAR0 and SPI chips: what each request does to the hardware, versions,
// extensions, register formats and the name list in user memory.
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
#include "host/userMemory.h"
#include "source/registers/ZorvikDeviceRegisters.h"
#include "source/utilities/pixRequests.h"

namespace {

using nVQKORAS100::tStatus;
using vqzorvikkbd::tPixMapName;
using vqzorvikkbd::tPixOperation;

// One BAR0 access in comparable form, so a case can list the exact accesses it expects, in order.
struct Access {
  bool write;
  uint64_t address;
  uint64_t value;
  bool operator==(const Access&) const = default;
};

// Members build on those above them: layout and testWindow need bar0's memory address, fpga and
// cpld need layout, dacs points at cpld, and test64 at testWindow. blocksBefore is taken before
// the constructor body creates the registry, so the registry's blocks count as ones that must be
// freed again.
struct PixRequestTest : testing::Test {
  host::Bar0Window bar0;
  host::MemoryBlock fpgaBlocks{"fpga", 0x400};
  host::MemoryBlock cpldWindow{"cpld", 0x1000};
  host::MemoryBlock testBlock{"test64", 0x1000};
  host::SimulatedSpiBus spi;
  vqzorvikkbd::FpgaAddressMap layout{reinterpret_cast<uint64_t>(bar0.memory())};
  vqtest::StandInFpga fpga{layout};
  vqtest::StandInCpld cpld{layout, spi};
  vqtest::StandInAdjustmentDacRegisters dacs{1, &cpld};
  pix::RegisterWindow testWindow{reinterpret_cast<uint64_t>(bar0.memory()) + 0x84000, 0x1000};
  vqtest::StandInWindowMap test64{&testWindow, 0, 0, 0xFFFFFFFFu};
  std::unique_ptr<vqzorvikkbd::ZorvikDeviceRegisters> registry;
  uint64_t blocksBefore = host::liveKernelBlocks();

  PixRequestTest() {
    bar0.mount(0x80000, fpgaBlocks);
    bar0.mount(0x81000, cpldWindow);
    // Same offset as in testWindow, so accesses through test64 land in testBlock.
    bar0.mount(0x84000, testBlock);
    tStatus status;
    registry = std::make_unique<vqzorvikkbd::ZorvikDeviceRegisters>(&fpga, &cpld, &dacs, status);
    EXPECT_EQ(status.getCode(), 0);
  }
  ~PixRequestTest() override {
    // The registry has to go before the block count is compared, and while the doubles it points
    // to still exist, which the members do until this body ends.
    registry.reset();
    host::userFreeAll();
    EXPECT_EQ(host::liveKernelBlocks(), blocksBefore);
  }
  // Registers the 64-bit map under its bare name; requests add the _Ver suffix. It is left out of
  // the constructor because other tests count the registrations.
  void addTestMap() {
    tStatus status;
    registry->add("Test64RegMap", &test64, status);
    ASSERT_EQ(status.getCode(), 0);
  }
  // The extra byte gives an empty text a buffer too. It is not written, and the returned length
  // leaves it out, so requests have to work from the length.
  static tPixMapName name(const std::string& text) {
    const uint64_t a = host::userAlloc(text.size() + 1);
    host::userWrite(a, text.data(), text.size());
    return {a, text.size()};
  }
  // Taking the trace also empties it, so a second call returns just what happened since the first.
  // Events of other spaces, such as SPI, are dropped.
  static std::vector<Access> bar0Accesses() {
    std::vector<Access> out;
    for (const host::TraceEvent& e : host::takeTrace()) {
      if (e.space == "bar0") {
        out.push_back({e.kind == host::TraceEvent::Kind::kWrite, e.address, e.value});
      }
    }
    return out;
  }
};

TEST_F(PixRequestTest, FieldRequestsReachTheirHardware) {
  addTestMap();
  // Little-endian halves: 2 at 0x84800 and 1 at 0x84804.
  testBlock.poke(0x800, 0x1'0000'0002ull, 8);
  struct Case {
    const char* what;
    const char* map;
    tPixOperation operation;
    uint32_t fieldId;
    uint64_t value;
    bool ex;
    uint64_t extension;
    int64_t expected;
    uint64_t result;
    std::vector<Access> bar0;
  };
  // The cases share one registry and depend on their order: pix_set stores 9 without touching
  // hardware, pix_flushRegister then writes that 9 to 0x80308, and pix_getEx reads it back from
  // the stored value. A 64-bit field is read as two 32-bit halves in both forms, but the plain
  // read hands back the low half, 2, and the Ex read the full 0x100000002. The largest extension
  // is 0xFFFFFF; one more is refused before any access.
  const Case cases[] = {
      {"pix_write reaches the CPLD once", "ZorvikAfeCpldRegMap_Ver1.0.0f0", tPixOperation::kWrite,
       0x80000404, 0xABCD, false, 0, 0, 0xABCD, {{true, 0x81404, 0xABCD}}},
      {"pix_write cuts to 32 bits", "AuxInterfaceRegMap_Ver1.0.0f0", tPixOperation::kWrite,
       0x80000010, 0x1'2345'6789ull, false, 0, 0, 0x23456789, {{true, 0x81010, 0x23456789}}},
      {"pix_read of a 64-bit field", "Test64RegMap_Ver1.0.0f0", tPixOperation::kRead, 0x80000800, 0,
       false, 0, 0, 2, {{false, 0x84800, 2}, {false, 0x84804, 1}}},
      {"pix_readEx of a 64-bit field", "Test64RegMap_Ver1.0.0f0", tPixOperation::kRead, 0x80000800,
       0, true, 0, 0, 0x1'0000'0002ull, {{false, 0x84800, 2}, {false, 0x84804, 1}}},
      {"pix_writeEx at the largest extension", "ZorvikRegMap_Ver1.0.0f0", tPixOperation::kWrite,
       0x80000020, 0x55, true, 0xFFFFFF, 0, 0x55, {{true, 0x80020, 0x55}}},
      {"pix_writeEx past the extension limit", "ZorvikRegMap_Ver1.0.0f0", tPixOperation::kWrite,
       0x80000020, 0x66, true, 0x1000000, -52002, 0x66, {}},
      {"pix_getEx past the extension limit", "ZorvikRegMap_Ver1.0.0f0", tPixOperation::kGet,
       0x80000020, 7, true, UINT64_MAX, -52002, 7, {}},
      {"pix_set, no hardware", "S25FlashRegMap_Ver1.0.0f0", tPixOperation::kSet, 0x80000008, 9,
       false, 0, 0, 9, {}},
      {"pix_flushRegister", "S25FlashRegMap_Ver1.0.0f0", tPixOperation::kFlush, 0x80000008, 0,
       false, 0, 0, 0, {{true, 0x80308, 9}}},
      {"pix_getEx", "S25FlashRegMap_Ver1.0.0f0", tPixOperation::kGet, 0x80000008, 0, true, 3, 0, 9,
       {}},
      {"pix_refreshRegisterEx", "JesdMgtDrpRegMap_Ver1.0.0f0", tPixOperation::kRefresh, 0x80000004,
       0, true, 1, 0, 0, {{false, 0x80204, 0}}},
      {"unknown map", "NoSuchRegMap", tPixOperation::kRead, 0x80000000, 5, false, 0, -240024, 5,
       {}},
      {"undefined id", "JesdMgtControlRegMap_Ver1.0.0f0", tPixOperation::kWrite, 0x00000003, 1, false, 0,
       -52005, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::startTrace();
    // Discards whatever was recorded earlier, so the case sees its own accesses.
    host::takeTrace();
    tStatus status;
    uint64_t value = c.value;
    vqzorvikkbd::pixFieldRequest(nullptr, *registry, name(c.map), c.operation, c.fieldId, value,
                                 true, c.ex, c.extension, status);
    EXPECT_EQ(status.getCode(), c.expected);
    // These are the operations that hand a value back. On failure the caller's value must be
    // unchanged: 7 stays 7 for the refused pix_getEx.
    if (c.operation == tPixOperation::kRead || c.operation == tPixOperation::kGet) {
      EXPECT_EQ(value, c.result);
    }
    EXPECT_EQ(bar0Accesses(), c.bar0);
    host::stopTrace();
  }
  // Plain requests pass extension 0; Ex requests their own.
  EXPECT_EQ(fpga.registers.getZorvikRegMap()->lastExtension['w'], 0xFFFFFFu);
  EXPECT_EQ(fpga.registers.getS25FlashRegMap()->lastExtension['g'], 3u);
  EXPECT_EQ(fpga.registers.getS25FlashRegMap()->lastExtension['f'], 0u);
}

TEST_F(PixRequestTest, ChipMapsAndTheNewerVersionWarning) {
  // Field offsets count bytes while the chip counts registers, so field 0x10 is chip address 4.
  spi.poke(1, 0x10 / 4, 0xD0);
  tStatus status;
  uint64_t value = 0;
  vqzorvikkbd::pixFieldRequest(nullptr, *registry, name("Lmk04828RegMap_Ver21.8.0f113"),
                               tPixOperation::kRead, 0xC0000010, value, false, false, 0, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(value, 0xD0u);
  EXPECT_EQ(spi.transfers(), (std::vector<host::SpiTransfer>{{1, false, 4, 0xD0, false}}));

  spi.clearTransfers();
  tStatus newer;
  value = 0x1;
  vqzorvikkbd::pixFieldRequest(nullptr, *registry, name("Lmk04828RegMap_Ver22.0.0d0"),
                               tPixOperation::kWrite, 0x80000008, value, true, false, 0, newer);
  // A client version newer than the registered one yields a positive code, a warning, and the
  // write is still carried out.
  EXPECT_EQ(newer.getCode(), 240000);
  ASSERT_EQ(spi.writes().size(), 1u);
  EXPECT_EQ(spi.writes()[0].chipSelect, 1u);
  // Field offset 8 divided by 4.
  EXPECT_EQ(spi.writes()[0].address, 2u);
}

TEST_F(PixRequestTest, NamesFromUserMemory) {
  struct Case {
    const char* what;
    tPixMapName name;
    int64_t expected;
  };
  // The explicit length keeps the bytes behind the zero: 28 characters of name, the zero and 4
  // more make 33. Without it the string would end at the zero and the case would test nothing new.
  const std::string embedded("Dac38j84RegMap_Ver21.8.0f113\0junk", 33);
  // For the over-long name 300 bytes are readable, so it is the length 257 that gets refused and
  // not the address. An empty name, whether from length 0 or from nothing before _Ver, is looked
  // up and reported as an unknown map, while a missing version has its own code.
  const Case cases[] = {
      {"bad address", {host::badUserAddress(), 10}, -52008},
      {"no terminator needed", name("Dac38j84RegMap_Ver21.8.0f113"), 0},
      {"embedded zero ends the name", name(embedded), 0},
      {"length 0", name(""), -240024},
      {"over the bound", {name(std::string(300, 'D')).address, 257}, -52005},
      {"_Ver without a version", name("Dac38j84RegMap_Ver"), -240023},
      {"only _Ver", name("_Ver21.8.0f113"), -240024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spi.clearTransfers();
    tStatus status;
    uint64_t value = 0;
    vqzorvikkbd::pixFieldRequest(nullptr, *registry, c.name, tPixOperation::kRefresh, 0x80000000,
                                 value, false, false, 0, status);
    EXPECT_EQ(status.getCode(), c.expected);
    // A refresh costs one SPI transfer; a rejected name must cause none.
    EXPECT_EQ(spi.transferCount(), c.expected == 0 ? 1u : 0u);
  }
}

TEST_F(PixRequestTest, RegisterFormatCapacities) {
  struct Case {
    uint32_t capacity;
    uint32_t fieldId;
    int64_t expected;
    uint32_t fieldCount;
    bool written;
  };
  // The register at 0x10 has three fields. Capacity 2 is too small and comes back unchanged with
  // -52019; larger capacities are replaced by the real count, 3. An unknown register sets the
  // count to 0.
  const Case cases[] = {{2, 0x80000010, -52019, 2, false}, {3, 0x80000010, 0, 3, true},
                        {64, 0x80000010, 0, 3, true},      {1000, 0x80000010, 0, 3, true},
                        {64, 0x80000014, -52002, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    const uint64_t types = host::userAlloc(64);
    const uint64_t masks = host::userAlloc(64 * 8);
    // The filler makes writes past the third type visible: the fourth byte must still be 0x77.
    host::userWrite(types, std::string(64, '\x77').data(), 64);
    const uint64_t before = host::outboundCopies();
    tStatus status;
    uint32_t fieldCount = c.capacity;
    vqzorvikkbd::pixGetRegisterFormat(nullptr, *registry, name("ZorvikRegMap_Ver1.0.0f0"),
                                      c.fieldId, fieldCount, types, masks, status);
    EXPECT_EQ(status.getCode(), c.expected);
    EXPECT_EQ(fieldCount, c.fieldCount);
    // Success makes two copies to user memory, one for the types and one for the masks; a failure
    // makes none.
    EXPECT_EQ(host::outboundCopies() - before, c.written ? 2u : 0u);
    if (c.written) {
      EXPECT_EQ(host::userRead(types, 4), (std::vector<uint8_t>{1, 2, 0, 0x77}));
      EXPECT_EQ(host::userReadAs<uint64_t>(masks + 8), 0xFFFF00u);
      EXPECT_EQ(host::userReadAs<uint64_t>(masks + 16), 0x1000000u);
    }
  }
}

TEST_F(PixRequestTest, RegistrationNamesAndCounts) {
  EXPECT_EQ(vqzorvikkbd::pixGetNumberOfRegistrations(*registry), 9u);
  // Sum of the nine name lengths, 139, plus one byte per name: 148.
  EXPECT_EQ(vqzorvikkbd::pixGetSizeOfRegistrationList(*registry), 12u + 20u + 16u + 14u + 18u + 19u + 12u + 14u + 14u + 9u);
  // Nine slots of 64 bytes, one per name, padded with zeros. The last name therefore starts at
  // byte 512.
  const uint64_t names = host::userAlloc(576);
  tStatus status;
  vqzorvikkbd::pixGetRegistrationNames(nullptr, *registry, names, status);
  EXPECT_EQ(status.getCode(), 0);
  const std::vector<uint8_t> bytes = host::userRead(names, 576);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 8 * 64), "Lmk04828RegMap");
  EXPECT_EQ(bytes[8 * 64 + 63], 0);

  // Nothing is written after an error.
  struct Case {
    const char* what;
    const char* fault;
    int64_t expected;
  };
  for (const Case& c : {Case{"no memory", host::fault::kMalloc, -52000},
                        Case{"copy fails", host::fault::kCopyOut, -52008}}) {
    SCOPED_TRACE(c.what);
    const uint64_t before = host::outboundCopies();
    host::armFault(c.fault);
    tStatus failed;
    vqzorvikkbd::pixGetRegistrationNames(nullptr, *registry, names, failed);
    host::disarmAllFaults();
    EXPECT_EQ(failed.getCode(), c.expected);
    // Failing to get memory ends the request before anything is copied out. The other fault hits
    // the copy itself, so the count is not compared there.
    if (c.expected == -52000) {
      EXPECT_EQ(host::outboundCopies(), before);
    }
  }
  // With no registrations the request has its own error code and leaves user memory alone.
  vqpelotools::tPixDispatcher empty;
  const uint64_t before = host::outboundCopies();
  tStatus none;
  vqzorvikkbd::pixGetRegistrationNames(nullptr, empty, names, none);
  EXPECT_EQ(none.getCode(), -240031);
  EXPECT_EQ(host::outboundCopies(), before);
}

TEST_F(PixRequestTest, FlushRegMapAndAnEarlierError) {
  tStatus status;
  uint64_t value = 0x31;
  const tPixMapName cpldMap = name("ZorvikAfeCpldRegMap_Ver1.0.0f0");
  // Stores 0x31 in the map; the trace starts after this, so the write seen below comes from the
  // flush.
  vqzorvikkbd::pixFieldRequest(nullptr, *registry, cpldMap, tPixOperation::kSet, 0x80000020,
                               value, false, false, 0, status);
  host::startTrace();
  host::takeTrace();
  vqzorvikkbd::pixFlushRegMap(nullptr, *registry, cpldMap, true, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(bar0Accesses(), (std::vector<Access>{{true, 0x81020, 0x31}}));
  tStatus failed;
  // A status that already holds an error turns both requests into no-ops: no access reaches BAR0
  // and the first code is kept.
  failed.code = -63170;
  vqzorvikkbd::pixFlushRegMap(nullptr, *registry, cpldMap, true, failed);
  vqzorvikkbd::pixFieldRequest(nullptr, *registry, cpldMap, tPixOperation::kWrite, 0x80000020,
                               value, true, false, 0, failed);
  EXPECT_TRUE(bar0Accesses().empty());
  EXPECT_EQ(failed.getCode(), -63170);
  host::stopTrace();
}

}  // namespace
