// The DAC38J84 map against a simulated chip: flush and refresh by id, the
// whole-map walks, the window, the self-clearing bit of config2, the lane
// writers and the config34 setters, and failures on the bus.
#include <functional>
#include <iterator>
#include <string>

#include "addressCodedSpiBus.h"
#include "host/memory.h"
#include "vqkora/cppNewDelete/newDelete.h"
#include "dac38j84_fixture.h"

namespace dac38j84test {
namespace {

using host::SpiTransfer;
using nDac = zorvikRegMaps::nDac38j84RegMap::tPathOutSelect;

// Keeps the order of the fact table. The walk tests compare whole vectors, so they check the order
// of the transfers along with their number.
std::vector<uint32_t> writableAddresses() {
  std::vector<uint32_t> out;
  for (const RegisterFact& f : registerFacts()) {
    if (!f.readOnly()) out.push_back(f.address);
  }
  return out;
}
std::vector<uint32_t> allAddresses() {
  std::vector<uint32_t> out;
  for (const RegisterFact& f : registerFacts()) out.push_back(f.address);
  return out;
}

// Bit 31 of an id selects the whole register, bit 30 the read side, and the low bits give the byte
// offset, four times the chip address. A field's first bit is stored in reverse from bit 29
// downwards: bit 29 counts 1, bit 28 counts 2, bit 27 counts 4 and bit 26 counts 8, so 0x2C0000D0
// means bit 1 + 4 + 8 = 13 of the register at 0xD0 / 4 = 52.
struct KeyCase {
  const char* op;   // "flush" (forced) or "refresh"
  uint32_t id;
  int64_t code;
  int chipAddress;  // the register reached, -1 for none
};

TEST_F(Dac38j84Test, FlushAndRefreshSelectRegistersByOffsetAndSide) {
  // Flush and refresh ignore the field part of an id: 0x3F000000 reaches register 0 although no
  // field is checked. The side does count. The read-only config7 (offset 0x1C) is refreshed by its
  // read-side ids and refused for the rest, while config2, which has a layout for each side,
  // accepts both. An unaligned offset (1), an absent register (0x70) and an offset past the last
  // one (0x200) are refused without a transfer.
  const KeyCase cases[] = {
      {"flush", 0x80000008, 0, 2},         {"flush", 0xC0000008, 0, 2},
      {"flush", 0x48000008, 0, 2},         {"refresh", 0x80000008, 0, 2},
      {"refresh", 0xC0000008, 0, 2},       {"flush", 0x3F000000, 0, 0},
      {"refresh", 0x3F000000, 0, 0},       {"flush", 0x8000001C, kInvalidArgument, -1},
      {"flush", 0xC000001C, kInvalidArgument, -1}, {"flush", 0x4400001C, kInvalidArgument, -1},
      {"refresh", 0xC000001C, 0, 7},       {"refresh", 0x4400001C, 0, 7},
      {"refresh", 0x8000001C, kInvalidArgument, -1},
      {"refresh", 0xC0000000, kInvalidArgument, -1}, {"refresh", 0x80000000, 0, 0},
      {"flush", 0x80000001, kInvalidArgument, -1},   {"refresh", 0x80000001, kInvalidArgument, -1},
      {"flush", 0x80000070, kInvalidArgument, -1},   {"refresh", 0x80000070, kInvalidArgument, -1},
      {"flush", 0x80000200, kInvalidArgument, -1},   {"refresh", 0x80000200, kInvalidArgument, -1},
      {"flush", 0xC00001FC, kInvalidArgument, -1},   {"refresh", 0x7C0001FC, 0, 127},
      {"flush", 0x0C000164, 0, 89},        {"refresh", 0x800001F4, 0, 125},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " 0x" << std::hex << c.id);
    bus.clearTransfers();
    // Puts every shadow back to its reset value, so that each case starts alike and a flush can be
    // expected to send exactly the reset value.
    map.reinitialize();
    bus.poke(kChipSelect, 7, 0x8081);
    tStatus s;
    bool flush = std::string(c.op) == "flush";
    if (flush) {
      map.flush(c.id, true, s, 0);
    } else {
      map.refresh(c.id, s, 0);
    }
    EXPECT_EQ(s.code, c.code);
    if (c.chipAddress < 0) {
      EXPECT_EQ(bus.transferCount(), 0u);
      continue;
    }
    ASSERT_EQ(bus.transferCount(), 1u);
    SpiTransfer t = bus.transfers()[0];
    EXPECT_EQ(t.chipSelect, kChipSelect);
    EXPECT_EQ(t.isWrite, flush);
    EXPECT_EQ(t.address, static_cast<uint32_t>(c.chipAddress));
    if (flush) {
      EXPECT_EQ(t.value, factAt(c.chipAddress * 4)->reset);
    } else if (c.chipAddress == 7) {
      // The poked value differs from what reinitialize left behind, so finding it in the shadow
      // proves that the read result was stored.
      EXPECT_EQ(map.config7.shadow, 0x8081u);
    }
  }
}

// config2 bit 0 is cleared in the shadow by every successful write of
// config2, whichever road the write takes, and kept by a failed one.
TEST_F(Dac38j84Test, Config2SelfClearingBit) {
  // Each road must lead to exactly one transfer. The flushRegMap road manages that because config2
  // is the one dirty register after the set below.
  const std::vector<std::pair<const char*, std::function<void(tStatus&)>>> roads = {
      {"flush by write-side id", [&](tStatus& s) { map.flush(0x80000008, false, s, 0); }},
      {"flush by read-side id", [&](tStatus& s) { map.flush(0xC0000008, false, s, 0); }},
      {"nested flush", [&](tStatus& s) { map.config2.flush(s, false); }},
      {"flushRegMap", [&](tStatus& s) { map.flushRegMap(false, s); }},
      {"write of bit 0", [&](tStatus& s) { map.write(0x00000008, 1, false, s, 0); }},
      {"write of the whole register",
       [&](tStatus& s) { map.write(0xC0000008, 0x2003, false, s, 0); }},
  };
  for (const auto& [name, road] : roads) {
    for (bool fail : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (fail ? ", failing" : ""));
      map.reinitialize();
      bus.clearTransfers();
      bus.clearFailures();
      tStatus s;
      // Turns the shadow from 0x2002 into 0x2003 and marks it dirty. The two write roads then
      // store a value that is already there, and it is the dirty flag that makes them send it
      // without force.
      map.set(0x00000008, 1, s, 0);
      ASSERT_EQ(map.config2.shadow, 0x2003u);
      ASSERT_EQ(map.config2.dirty, 1);
      if (fail) bus.failAddress(kChipSelect, 2);
      road(s);
      // A failed transfer is logged as a write too, so the count is 1 on both branches.
      ASSERT_EQ(bus.writes().size(), 1u);
      EXPECT_EQ(bus.writes()[0].address, 2u);
      EXPECT_EQ(bus.writes()[0].value, 0x2003u);   // the chip sees the strobe
      if (fail) {
        EXPECT_EQ(s.code, kSpiFailure);
        // The bit and the dirty flag survive a failure, so a later flush sends the same strobe
        // again.
        EXPECT_EQ(map.config2.shadow, 0x2003u);
        EXPECT_EQ(map.config2.dirty, 1);
      } else {
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(map.config2.shadow, 0x2002u);
        EXPECT_EQ(map.config2.dirty, 0);
        EXPECT_EQ(getValue(0x00000008), 0u);
      }
    }
  }
  // A later forced write does not strobe again.
  map.reinitialize();
  bus.clearFailures();
  bus.clearTransfers();
  tStatus s;
  map.write(0x00000008, 1, false, s, 0);
  // Forcing is needed here, since the write before it left the register clean.
  map.flush(0x80000008, true, s, 0);
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(bus.writes(), (std::vector<SpiTransfer>{{kChipSelect, true, 2, 0x2003, false},
                                                   {kChipSelect, true, 2, 0x2002, false}}));
}

TEST_F(Dac38j84Test, NothingIsWrittenBeforeAnythingChanged) {
  tStatus s;
  // A new map holds the reset values and has no dirty register, so an unforced walk has nothing to
  // send.
  map.flushRegMap(false, s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(bus.transferCount(), 0u);
}

TEST_F(Dac38j84Test, MarkDirtyThenFlushWritesEveryWritableRegisterInOrder) {
  map.markDirtyRegMap();
  // Marking covers all 107 registers, the five read-only ones included, and causes no traffic. The
  // walk then writes 107 - 5 = 102 of them.
  EXPECT_EQ(dirtyCount(), 107u);
  EXPECT_EQ(bus.transferCount(), 0u);
  tStatus s;
  map.flushRegMap(false, s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(writtenAddresses(), writableAddresses());
  EXPECT_EQ(bus.writes().size(), 102u);
  EXPECT_EQ(bus.reads().size(), 0u);
  for (const SpiTransfer& t : bus.writes()) {
    // Transfers carry chip addresses while factAt looks up byte offsets, hence the factor 4.
    EXPECT_EQ(t.value, factAt(t.address * 4)->reset) << t.address;
  }
  // Only the five read-only registers are still dirty.
  EXPECT_EQ(dirtyCount(), 5u);
  for (uint8_t d : {map.config7.dirty, map.config65.dirty, map.config66.dirty, map.config67.dirty,
                    map.config127.dirty}) {
    EXPECT_EQ(d, 1);
  }
}

// The arm function sets up one failure on the bus, and failingAddress is the chip address of the
// register that should be hit by it.
struct WalkFailure {
  const char* name;
  std::function<void(host::SimulatedSpiBus&)> arm;
  uint32_t failingAddress;
};

// A failing register neither stops the walk nor hides later registers; the
// caller ends with the failure's code alone.
TEST_F(Dac38j84Test, FlushRegMapGoesOnPastAFailingRegister) {
  // Transfers are counted from 1 and registers from address 0, so the fifth transfer belongs to
  // address 4. Address 125 is the last writable register, where a failure has no later success to
  // hide behind.
  const WalkFailure failures[] = {
      {"config3 by address", [](host::SimulatedSpiBus& b) { b.failAddress(kChipSelect, 3); }, 3},
      {"fifth transfer", [](host::SimulatedSpiBus& b) { b.failTransfer(5); }, 4},
      {"last register", [](host::SimulatedSpiBus& b) { b.failAddress(kChipSelect, 125); }, 125},
  };
  for (const WalkFailure& f : failures) {
    SCOPED_TRACE(f.name);
    map.reinitialize();
    bus.clearTransfers();
    bus.clearFailures();
    map.markDirtyRegMap();
    // Arming comes after clearTransfers and clearFailures, so a transfer number counts from the
    // start of this walk and no earlier failure is left over.
    f.arm(bus);
    // A full record is used so that the empty component, file and line can be checked as well as
    // the code.
    tFullStatus s;
    map.flushRegMap(true, s);
    EXPECT_EQ(s.code, kSpiFailure);
    // Merged from a short record: the code only.
    EXPECT_STREQ(s.component, "");
    EXPECT_STREQ(s.file, "");
    EXPECT_EQ(s.line, 0u);
    EXPECT_EQ(writtenAddresses(), writableAddresses());
    for (const SpiTransfer& t : bus.writes()) {
      EXPECT_EQ(t.failed, t.address == f.failingAddress) << t.address;
    }
    for (uint32_t i = 0; i < Map::kRegisterCount; ++i) {
      const RegisterFact& fact = registerFacts()[i];
      // A register stays dirty for one of two reasons: nothing can write it, or its transfer
      // failed. The rest were written and are clean, including those after the failing one.
      EXPECT_EQ(registerObject(map, i).dirty, fact.readOnly() || fact.address == f.failingAddress)
          << fact.address;
    }
  }
}

TEST_F(Dac38j84Test, FirstFailureOfAWalkWins) {
  // This bus reports a different code for each failing address, the base code minus the address.
  // The plain simulated bus gives kSpiFailure for both failures below, which would not tell which
  // one was kept.
  vqtest::AddressCodedSpiBus coded(bus);
  vqzorvikkbd::SpiRegisterAccessor codedAccessor(&coded, kChipSelect, 2);
  Map m(&codedAccessor, 0, 0, 0xFFFFFFFF);
  m.markDirtyRegMap();
  bus.failAddress(kChipSelect, 4);
  bus.failAddress(kChipSelect, 50);
  tStatus s;
  s.code = 7;   // a warning does not stop the walk; the error replaces it
  m.flushRegMap(false, s);
  EXPECT_EQ(s.code, vqtest::AddressCodedSpiBus::kBaseCode - 4);
  EXPECT_EQ(bus.writes().size(), 102u);
  EXPECT_EQ(m.config4.dirty, 1);
  EXPECT_EQ(m.config50.dirty, 1);
  EXPECT_EQ(m.config51.dirty, 0);

  tStatus r;
  m.refreshRegMap(r);
  // The status is new, but the armed failures are still in place, so the refresh walk meets
  // address 4 first as well and still reads all 107 registers.
  EXPECT_EQ(r.code, vqtest::AddressCodedSpiBus::kBaseCode - 4);
  EXPECT_EQ(bus.reads().size(), 107u);
}

TEST_F(Dac38j84Test, RefreshRegMapReadsAllRegistersInOrderAndKeepsAll32Bits) {
  for (const RegisterFact& f : registerFacts()) {
    // Gives each register its own value with bits set above bit 15, for example 0xAB00025A for
    // address 2. A shadow cut to 16 bits or stored in the wrong register would show.
    bus.poke(kChipSelect, f.address, 0xAB000000u | (f.address << 8) | 0x5A);
  }
  // Everything starts dirty so that the cleared flags below can be credited to the successful
  // reads.
  map.markDirtyRegMap();
  bus.failAddress(kChipSelect, 65);
  tStatus s;
  map.refreshRegMap(s);
  EXPECT_EQ(s.code, kSpiFailure);
  EXPECT_EQ(readAddresses(), allAddresses());
  EXPECT_EQ(bus.writes().size(), 0u);
  for (uint32_t i = 0; i < Map::kRegisterCount; ++i) {
    const RegisterFact& f = registerFacts()[i];
    Register& r = registerObject(map, i);
    if (f.address == 65) {
      // The failed read leaves both the old shadow and the dirty flag alone.
      EXPECT_EQ(r.shadow, f.reset);
      EXPECT_EQ(r.dirty, 1);
    } else {
      EXPECT_EQ(r.shadow, 0xAB000000u | (f.address << 8) | 0x5A) << f.address;
      EXPECT_EQ(r.dirty, 0) << f.address;
    }
  }
}

TEST_F(Dac38j84Test, WalksOverAClosedWindowReportNotFoundWithoutTraffic) {
  // The last two constructor arguments are the start and the size of the window. With size 0 no
  // register lies inside.
  Map closed(&accessor, 0, 0, 0);
  closed.markDirtyRegMap();
  tStatus s;
  closed.flushRegMap(true, s);
  EXPECT_EQ(s.code, kNotFound);
  tStatus r;
  closed.refreshRegMap(r);
  EXPECT_EQ(r.code, kNotFound);
  EXPECT_EQ(bus.transferCount(), 0u);
  EXPECT_EQ(dirtyCount(), 0u);   // the fixture's map is untouched
  for (uint32_t i = 0; i < Map::kRegisterCount; ++i) {
    EXPECT_EQ(registerObject(closed, i).dirty, 1);
    EXPECT_EQ(registerObject(closed, i).shadow, registerFacts()[i].reset);
  }
  // A clean register outside the window flushes without complaint.
  Map clean(&accessor, 0, 0, 0);
  tStatus c;
  clean.flushRegMap(false, c);
  clean.flush(0x80000000, false, c, 0);
  EXPECT_EQ(c.code, 0);
}

TEST_F(Dac38j84Test, WindowedMapReachesOnlyItsLaneRegistersRelativeToTheStart) {
  // The window starts at 0x140 and spans 0x30 bytes, which is 0x30 / 4 = 12 registers. Those are
  // sent with addresses relative to the start, so the register at 0x144 goes out as address 1. The
  // rest of the map lies outside and is dirty, which gives the walk its kNotFound even though
  // twelve writes succeeded.
  Map windowed(&accessor, 0, 0x140, 0x30);
  windowed.markDirtyRegMap();
  tStatus s;
  windowed.flushRegMap(false, s);
  EXPECT_EQ(s.code, kNotFound);
  std::vector<uint32_t> want;
  for (uint32_t a = 0; a < 12; ++a) want.push_back(a);   // (offset - 0x140) >> 2
  EXPECT_EQ(writtenAddresses(), want);
}

TEST_F(Dac38j84Test, RefreshOfADirtyRegisterTakesTheChipsValue) {
  tStatus s;
  map.set(0x80000118, 0x1234, s, 0);
  ASSERT_EQ(map.config70.dirty, 1);
  bus.poke(kChipSelect, 70, 0x4321);
  // The refresh replaces the pending 0x1234 and clears the dirty flag, so a local change that was
  // not flushed before is lost.
  map.config70.refresh(s);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(map.config70.shadow, 0x4321u);
  EXPECT_EQ(map.config70.dirty, 0);
}

// ---- value operations that reach the chip -------------------------------

TEST_F(Dac38j84Test, WriteFlushesOnlyWhenChangedOrForced) {
  // The reset value of config0 is 0x0218. The first write changes nothing and sends nothing; the
  // forced one sends 0x0218 as it is; the last one keeps 0xF of 0x1F and sends 0x0F18.
  tStatus s;
  map.write(0x04000000, 0x2, false, s, 0);   // config0 bits 11-8 already 2
  EXPECT_EQ(bus.transferCount(), 0u);
  map.write(0x04000000, 0x2, true, s, 0);
  map.write(0x04000000, 0x1F, false, s, 0);   // 0xF fits
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(bus.writes(), (std::vector<SpiTransfer>{{kChipSelect, true, 0, 0x0218, false},
                                                   {kChipSelect, true, 0, 0x0F18, false}}));
  EXPECT_EQ(map.config0.dirty, 0);
}

TEST_F(Dac38j84Test, WriteOutsideTheWindow) {
  Map closed(&accessor, 0, 0, 0);
  struct Case {
    uint64_t value;
    bool force;
    int64_t code;
  } cases[] = {{0x0218, false, 0}, {0x0218, true, kNotFound}, {0x1111, false, kNotFound}};
  // The window is consulted only when a flush is due. Writing the reset value without force
  // therefore succeeds, and forcing it fails. A changed value is stored and marked dirty before
  // the flush fails, so the shadow keeps it.
  for (const Case& c : cases) {
    closed.reinitialize();
    tStatus s;
    closed.write(0x80000000, c.value, c.force, s, 0);
    EXPECT_EQ(s.code, c.code) << c.value << " " << c.force;
    EXPECT_EQ(closed.config0.shadow, c.value);
    EXPECT_EQ(closed.config0.dirty, c.value != 0x0218 ? 1 : 0);
  }
  EXPECT_EQ(bus.transferCount(), 0u);
}

TEST_F(Dac38j84Test, ReadRefreshesThenCutsTheField) {
  // 0xC0F2 has bit 1 set and bits 15-14 equal to 3, which are the two field values expected below.
  bus.poke(kChipSelect, 2, 0xC0F2);
  bus.poke(kChipSelect, 127, 0x8000);
  struct Case {
    uint32_t id;
    int64_t code;
    uint64_t value;
    int chipAddress;
  } cases[] = {
      {0x20000008, 0, 1, 2},                  // config2 bit 1
      {0x1C000008, 0, 3, 2},                  // config2 bits 15-14
      {0x3C000008, kInvalidArgument, 0, -1},  // no field starts at bit 15
      {0x00000008, kInvalidArgument, 0, -1},  // bit 0 is not in config2's read layout
      {0x80000008, 0, 0xC0F2, 2},
      {0xC0000008, 0, 0xC0F2, 2},
      {0x7C0001FC, 0, 1, 127},
      {0x8000001C, kInvalidArgument, 0, -1},
      {0x48000008, kInvalidArgument, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    map.reinitialize();
    bus.clearTransfers();
    tStatus s;
    // The start value 99 shows that a refused read overwrites the result with 0 rather than
    // leaving it.
    uint64_t value = 99;
    map.read(c.id, value, s, 0);
    EXPECT_EQ(s.code, c.code);
    EXPECT_EQ(value, c.value);
    if (c.chipAddress < 0) {
      EXPECT_EQ(bus.transferCount(), 0u);
    } else {
      EXPECT_EQ(readAddresses(), std::vector<uint32_t>{static_cast<uint32_t>(c.chipAddress)});
    }
  }
}

TEST_F(Dac38j84Test, FailedReadReturnsTheOldShadowsField) {
  Map closed(&accessor, 0, 0, 0);
  tStatus s;
  uint64_t value = 99;
  // The refresh fails, yet the field is still cut from the shadow: bits 11-8 of 0x0218 are 2. The
  // value looks plausible, so callers have to check the status before using it.
  closed.read(0x04000000, value, s, 0);
  EXPECT_EQ(s.code, kNotFound);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(bus.transferCount(), 0u);

  bus.failAddress(kChipSelect, 0);
  tStatus f;
  map.read(0x80000000, value, f, 0);
  EXPECT_EQ(f.code, kSpiFailure);
  EXPECT_EQ(value, 0x0218u);
  EXPECT_EQ(map.config0.shadow, 0x0218u);
}

// ---- get and set on the shadow --------------------------------------------

struct SetCase {
  uint32_t id;
  uint64_t value;
  int64_t code;
  uint32_t offset;   // the register to look at
  uint32_t shadow;   // its shadow afterwards
};

TEST_F(Dac38j84Test, SetMergesIntoTheShadow) {
  // Excess value bits are dropped: a 4-bit field keeps 0xF of 0x1F, and a whole-register set keeps
  // the low 32 bits. Whole-register ids of config2 are accepted for either side, and their field
  // part is ignored (0xBF000008). Its field ids are not: 0x48000008 has the read-side bit and is
  // refused. The last row names an absent register, so config0 is watched instead to see that
  // nothing changed.
  const SetCase cases[] = {
      {0x00000008, 2, 0, 0x008, 0x2003},            // one-bit field: any non-zero sets it
      {0x00000008, 1ull << 40, 0, 0x008, 0x2003},   // ... upper value bits included
      {0x20000008, 0, 0, 0x008, 0x2000},
      {0x2C0000D0, 2, 0, 0x0D0, 0x0000},            // config52 bit 13 takes bit 0 of the value
      {0x2C0000D0, 3, 0, 0x0D0, 0x2000},
      {0x2C0000D0, 1, 0, 0x0D0, 0x2000},
      {0x0C0000D0, 2, 0, 0x0D0, 0x1000},            // its neighbour bit 12 does not
      {0x04000000, 0x1F, 0, 0x000, 0x0F18},         // wider value cut to 4 bits
      {0x00000144, 2, 0, 0x144, 0x00FF},            // config81 bit 0, already set
      {0x00000178, 0xFFFFFFFFFull, 0, 0x178, 0xFFFFFFFF},
      {0x80000000, 0xABCD12345678ull, 0, 0x000, 0x12345678},
      {0xC0000008, 0x1, 0, 0x008, 0x0001},          // read-side id acts as the write-side one
      {0xBF000008, 0x1, 0, 0x008, 0x0001},
      {0x4000001C, 1, kInvalidArgument, 0x01C, 0},
      {0xC000001C, 1, kInvalidArgument, 0x01C, 0},
      {0x48000008, 1, kInvalidArgument, 0x008, 0x2002},
      {0x8000001C, 1, kInvalidArgument, 0x01C, 0},
      {0x80000070, 1, kInvalidArgument, 0x000, 0x0218},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << c.value);
    map.reinitialize();
    auto before = snapshot();
    tStatus s;
    map.set(c.id, c.value, s, 0);
    EXPECT_EQ(s.code, c.code);
    // Each offset in the cases is present in the table, and that is what ends this search.
    uint32_t index = 0;
    while (Map::kTable.registers[index].offset != c.offset) ++index;
    EXPECT_EQ(registerObject(map, index).shadow, c.shadow);
    // The register is dirty exactly when the new shadow differs from the reset value; setting bits
    // that are already there leaves it clean.
    EXPECT_EQ(registerObject(map, index).dirty, c.shadow != factAt(c.offset)->reset ? 1 : 0);
    if (c.code != 0) {
      EXPECT_EQ(snapshot(), before);
    }
  }
  EXPECT_EQ(bus.transferCount(), 0u);
}

// Bit 13 of config52 takes bit 0 of the value by set and by write, so an
// even value clears it where any other one-bit field would be set.
TEST_F(Dac38j84Test, Config52Bit13TakesBitZeroOfTheValue) {
  // The steps run on one map without a reset in between, so each one moves the bit from the state
  // left by the step before and both directions are covered.
  const struct {
    uint64_t value;
    uint32_t shadow;
  } steps[] = {{1, 0x2000}, {2, 0x0000}, {3, 0x2000}, {1ull << 40, 0x0000}, {0xFF, 0x2000}};
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << step.value);
    tStatus s;
    map.set(0x2C0000D0, step.value, s, 0);
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(map.config52.shadow, step.shadow);
  }
  tStatus s;
  // The last step left the shadow at 0x2000, so this even value clears the bit and the change is
  // sent as 0x0000.
  map.write(0x2C0000D0, 2, false, s, 0);
  ASSERT_EQ(s.code, 0);
  ASSERT_EQ(bus.writes().size(), 1u);
  EXPECT_EQ(bus.writes().back().address, 0x34u);
  EXPECT_EQ(bus.writes().back().value, 0x0000u);
  map.write(0x2C0000D0, 3, false, s, 0);
  EXPECT_EQ(bus.writes().back().value, 0x2000u);
  EXPECT_EQ(s.code, 0);
}

TEST_F(Dac38j84Test, SetKeepsDirtyUntilAFlush) {
  tStatus s;
  map.set(0x1C000010, 0, s, 0);   // config4 bit 14 already 0
  EXPECT_EQ(map.config4.dirty, 0);
  map.set(0x1C000010, 1, s, 0);
  EXPECT_EQ(map.config4.dirty, 1);
  // The map keeps the shadow and a flag but no copy of what the chip last received, so it cannot
  // tell that the change has been undone.
  map.set(0x1C000010, 0, s, 0);   // back to the chip's value: still dirty
  EXPECT_EQ(map.config4.dirty, 1);
  EXPECT_EQ(map.config4.shadow, 0x00FFu);
  EXPECT_EQ(s.code, 0);
}

TEST_F(Dac38j84Test, GetCutsFieldsFromTheShadow) {
  // 0xA51F splits into 0xA5 at bit 8 and 0x1F at bit 0. 0x8009 gives 1 for bit 15 and also 1 for
  // the low field, which shows that this field ends below bit 3.
  bus.poke(kChipSelect, 7, 0xA51F);
  bus.poke(kChipSelect, 127, 0x8009);
  tStatus s;
  map.refreshRegMap(s);
  map.set(0x80000178, 0x87654321, s, 0);
  ASSERT_EQ(s.code, 0);
  // A get of config2 bit 0 by 0x00000008 is accepted, although a read of the same id is refused:
  // the get uses the write layout, and only the read layout lacks the bit.
  struct Case {
    uint32_t id;
    int64_t code;
    uint64_t value;
  } cases[] = {
      {0xC000001C, 0, 0xA51F}, {0x4400001C, 0, 0xA5}, {0x4000001C, 0, 0x1F},
      {0x8000001C, kInvalidArgument, 0}, {0x0400001C, kInvalidArgument, 0},
      {0x7C0001FC, 0, 1}, {0x400001FC, 0, 1}, {0x00000178, 0, 0x87654321},
      {0x80000178, 0, 0x87654321}, {0x00000008, 0, 0}, {0x80000174, kInvalidArgument, 0},
      {0x80000188, kInvalidArgument, 0}, {0x8000018C, kInvalidArgument, 0},
      {0x800001F8, kInvalidArgument, 0}, {0x48000008, kInvalidArgument, 0},
  };
  bus.clearTransfers();
  for (const auto& c : cases) {
    tStatus g;
    // A refused get stores 0, so 77 must not survive in any row.
    uint64_t value = 77;
    map.get(c.id, value, g, 0);
    EXPECT_EQ(g.code, c.code) << std::hex << c.id;
    EXPECT_EQ(value, c.value) << std::hex << c.id;
  }
  EXPECT_EQ(bus.transferCount(), 0u);
}

TEST_F(Dac38j84Test, RefusedIdsOfTheMissingRegisters) {
  for (uint32_t address : {28u, 29u, 33u, 39u, 44u, 53u, 58u, 64u, 69u, 93u, 98u, 99u, 126u}) {
    // Tries the whole-register id, the write-side field at bit 0 and the whole read-side id of
    // each absent address.
    for (uint32_t id : {0x80000000u | address * 4, address * 4, 0xC0000000u | address * 4}) {
      SCOPED_TRACE(testing::Message() << std::hex << id);
      // Four separate records are needed, because an error left by one call would turn the
      // following calls into no-ops and their checks would pass for the wrong reason.
      tStatus a, b, c, d;
      uint64_t v = 1;
      map.get(id, v, a, 0);
      map.set(id, 1, b, 0);
      map.read(id, v, c, 0);
      map.write(id, 1, true, d, 0);
      EXPECT_EQ(a.code, kInvalidArgument);
      EXPECT_EQ(b.code, kInvalidArgument);
      EXPECT_EQ(c.code, kInvalidArgument);
      EXPECT_EQ(d.code, kInvalidArgument);
    }
  }
  EXPECT_EQ(bus.transferCount(), 0u);
  EXPECT_EQ(dirtyCount(), 0u);
}

TEST_F(Dac38j84Test, ErrorsTheMapSetsNameItsFile) {
  tFullStatus s;
  map.flush(0x80000070, false, s, 0);
  EXPECT_EQ(s.code, kInvalidArgument);
  EXPECT_STREQ(s.component, "vqy13k");
  EXPECT_STREQ(s.file, "Dac38j84RegMap");
  // The line number itself is not pinned, since it moves with edits to the map; it must just be
  // filled in.
  EXPECT_NE(s.line, 0u);
}

// ---- nested classes: lane writers and config34 setters --------------------

TEST_F(Dac38j84Test, LaneWriterCutsWritesOnceAndOnlyItsRegister) {
  tStatus s;
  // The field is two bits wide, so 7 becomes 3. The repeated call compares the cut value with the
  // shadow, finds 3 again and sends nothing; with force it sends the register once more.
  map.config80.writeLaneConfigDataCS(7, s, false);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(map.config80.shadow, 0x3u);
  EXPECT_EQ(map.config80.dirty, 0);
  EXPECT_EQ(bus.writes(), (std::vector<SpiTransfer>{{kChipSelect, true, 80, 0x3, false}}));
  map.config80.writeLaneConfigDataCS(7, s, false);
  EXPECT_EQ(bus.transferCount(), 1u);
  map.config80.writeLaneConfigDataCS(7, s, true);
  EXPECT_EQ(bus.transferCount(), 2u);

  bus.clearTransfers();
  // A writer returns its register, which allows the chain. Each one flushes by itself, so two
  // writes go to address 83, the second carrying both fields: 0xA000 | 0x1 = 0xA001. The sibling
  // copies 80, 86 and 89 keep their shadows.
  map.config83.writeLaneConfigDataCS(1, s, false).writeLaneConfigDataAdjCnt(0xA, s, false);
  EXPECT_EQ(map.config83.shadow, 0xA001u);
  EXPECT_EQ(map.config80.shadow, 0x3u);
  EXPECT_EQ(map.config86.shadow, 0u);
  EXPECT_EQ(map.config89.shadow, 0u);
  EXPECT_EQ(writtenAddresses(), (std::vector<uint32_t>{83, 83}));
}

// Pairs a writer, held as a member function pointer, with the bits it owns. The value type is a
// parameter because multi-bit fields take unsigned char and flags take bool.
template <class tReg, class tValue>
struct Writer {
  tReg& (tReg::*fn)(tValue, tStatus&, bool);
  uint32_t mask;
};

// Each writer sets exactly its own bits, on a register that starts at 0.
template <class tReg, class tValue, size_t N>
void checkWriters(tReg& reg, const Writer<tReg, tValue> (&writers)[N],
                  host::SimulatedSpiBus& bus, uint32_t chipAddress) {
  for (const auto& w : writers) {
    SCOPED_TRACE(testing::Message() << std::hex << w.mask);
    // Shadow and dirty flag are set by hand because some registers, such as config81, do not reset
    // to 0. Starting from 0, the shadow after the call equals the writer's mask, and any stray bit
    // would be seen.
    reg.shadow = 0;
    reg.dirty = 0;
    bus.clearTransfers();
    tStatus s;
    (reg.*w.fn)(static_cast<tValue>(0xFF), s, false);
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(reg.shadow, w.mask);
    EXPECT_EQ(bus.writes(),
              (std::vector<SpiTransfer>{{kChipSelect, true, chipAddress, w.mask, false}}));
    (reg.*w.fn)(static_cast<tValue>(0), s, false);
    EXPECT_EQ(reg.shadow, 0u);
  }
}

TEST_F(Dac38j84Test, EveryNamedWriterOwnsItsBits) {
  using T80 = Map::tConfig80_Type;
  using T81 = Map::tConfig81_Type;
  using T82 = Map::tConfig82_Type;
  using TL = Map::tLaneErrorReg;
  // The writers sit in separate arrays for byte and bool because checkWriters deduces one value
  // type per array. Together the five masks of this class fill all of 0xFFFF without overlap.
  const Writer<T80, unsigned char> w80u[] = {{&T80::writeLaneConfigDataCS, 0x0003},
                                             {&T80::writeLaneConfigDataCF, 0x007C},
                                             {&T80::writeLaneConfigDataBID, 0x0780},
                                             {&T80::writeLaneConfigDataAdjCnt, 0xF000}};
  const Writer<T80, bool> w80b[] = {{&T80::writeLaneConfigDataAdjDir, 0x0800}};
  // These masks and the DID byte below cover 0xFFFE; bit 0 of this register has no writer and is
  // reached by id alone.
  const Writer<T81, bool> w81b[] = {{&T81::writeEnableSyncReqOnNotInTableCodeError, 0x02},
                                    {&T81::writeEnableSyncReqOnCodeSynchronizationError, 0x04},
                                    {&T81::writeEnableSyncReqOnElasticBufferCharMismatch, 0x08},
                                    {&T81::writeEnableSyncReqOnElasticBufferOverflow, 0x10},
                                    {&T81::writeEnableSyncReqOnLinkConfigError, 0x20},
                                    {&T81::writeEnableSyncReqOnFrameAlignError, 0x40},
                                    {&T81::writeEnableSyncReqOnMultiFrameAlignError, 0x80}};
  const Writer<T81, unsigned char> w81u[] = {{&T81::writeLaneConfigDataDID, 0xFF00}};
  const Writer<T82, bool> w82b[] = {{&T82::writeEnableErrorOnNotInTableCodeError, 0x002},
                                    {&T82::writeEnableErrorOnCodeSynchronizationError, 0x004},
                                    {&T82::writeEnableErrorOnElasticBufferCharMismatch, 0x008},
                                    {&T82::writeEnableErrorOnElasticBufferOverflow, 0x010},
                                    {&T82::writeEnableErrorOnLinkConfigError, 0x020},
                                    {&T82::writeEnableErrorOnFrameAlignError, 0x040},
                                    {&T82::writeEnableErrorOnMultiFrameAlignError, 0x080},
                                    {&T82::writeLaneConfigDataPhaseAdjust, 0x100},
                                    {&T82::writeDisableErrorReport, 0x200}};
  const Writer<TL, bool> wl[] = {{&TL::writeLaneFifoReadError, 0x0002},
                                 {&TL::writeLaneFifoWriteFull, 0x0004},
                                 {&TL::writeLaneFifoWriteError, 0x0008},
                                 {&TL::writeDisparityError, 0x0100},
                                 {&TL::writeNotInTableCodeError, 0x0200},
                                 {&TL::writeCodeSynchronizationError, 0x0400},
                                 {&TL::writeElasticBufferCharMismatch, 0x0800},
                                 {&TL::writeElasticBufferOverflow, 0x1000},
                                 {&TL::writeLinkConfigError, 0x2000},
                                 {&TL::writeFrameAlignError, 0x4000},
                                 {&TL::writeMultiFrameAlignError, 0x8000}};
  // Each class is exercised on copies of it, for instance 86 and 89 for the class named after
  // config80, so the chip addresses checked belong to the copy and not to the first register.
  checkWriters(map.config86, w80u, bus, 86);
  checkWriters(map.config89, w80b, bus, 89);
  checkWriters(map.config84, w81b, bus, 84);
  checkWriters(map.config90, w81u, bus, 90);
  checkWriters(map.config88, w82b, bus, 88);
  checkWriters(map.config104, wl, bus, 104);
  checkWriters(map.config107, wl, bus, 107);
  // 4 + 1 + 7 + 1 + 9 + 11 = 33 writers are listed. A writer added to the map raises its count and
  // fails here until it gets a row.
  EXPECT_EQ(std::size(w80u) + std::size(w80b) + std::size(w81b) + std::size(w81u) +
                std::size(w82b) + std::size(wl),
            static_cast<size_t>(Map::kWriterCount));
}

TEST_F(Dac38j84Test, WriteByIdOfAWriterField) {
  tStatus s;
  // The id path cuts the value to the field just as the named writer does: 0x1F becomes 0xF,
  // stored at bits 15-12.
  map.write(0x0C000140, 0x1F, false, s, 0);   // config80 bits 15-12
  EXPECT_EQ(map.config80.shadow, 0xF000u);
  map.write(0x00000144, 0, false, s, 0);      // config81 bit 0, no writer
  // The write before it cleared the bit, so this is a change and goes out as 0x00FF. Had the bit
  // still been set, nothing would have been sent.
  map.write(0x00000144, 2, false, s, 0);      // any non-zero value sets it
  map.write(0x04000190, 5, false, s, 0);      // config100 bit 8
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(bus.writes(), (std::vector<SpiTransfer>{{kChipSelect, true, 80, 0xF000, false},
                                                   {kChipSelect, true, 81, 0x00FE, false},
                                                   {kChipSelect, true, 81, 0x00FF, false},
                                                   {kChipSelect, true, 100, 0x0100, false}}));
}

// The copies of a lane class differ only in the offset of their ids.
TEST_F(Dac38j84Test, LaneCopiesAreReachedByTheirOwnIds) {
  // Neighbouring copies lie three chip addresses apart, which is 0xC in the id: 0x140, 0x14C,
  // 0x158, 0x164.
  const struct {
    uint32_t id;
    uint32_t chipAddress;
  } copies[] = {{0x0C000140, 80}, {0x0C00014C, 83}, {0x0C000158, 86}, {0x0C000164, 89}};
  for (const auto& c : copies) {
    SCOPED_TRACE(c.chipAddress);
    map.reinitialize();
    bus.clearTransfers();
    tStatus s;
    map.write(c.id, 0x5, false, s, 0);
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(bus.writes(),
              (std::vector<SpiTransfer>{{kChipSelect, true, c.chipAddress, 0x5000, false}}));
    uint32_t changed = 0;
    for (uint32_t i = 0; i < Map::kRegisterCount; ++i) {
      // Adds 1 for every register that has left its reset value, so a write that also touched
      // another copy would raise the sum above 1.
      changed += registerObject(map, i).shadow != registerFacts()[i].reset;
    }
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(getValue(c.id), 0x5u);
  }
}

TEST_F(Dac38j84Test, WriterOutsideTheWindowStoresMarksAndReports) {
  Map closed(&accessor, 0, 0, 0);
  tStatus s;
  // The flush comes last in a writer. The bit (0x4000) and the dirty mark are already stored when
  // the closed window is reported, so the value stays pending.
  closed.config100.writeFrameAlignError(true, s, false);
  EXPECT_EQ(s.code, kNotFound);
  EXPECT_EQ(closed.config100.shadow, 0x4000u);
  EXPECT_EQ(closed.config100.dirty, 1);
  EXPECT_EQ(bus.transferCount(), 0u);
}

TEST_F(Dac38j84Test, PathSelectSettersChangeTheShadowOnly) {
  using T34 = Map::tConfig34;
  // The reset value 0x1B1B holds 0, 1, 2 and 3 in its low byte for A, B, C and D, at bits 7-6,
  // 5-4, 3-2 and 1-0.
  struct Case {
    T34& (T34::*fn)(nDac, tStatus&);
    uint32_t lsb;
  } cases[] = {{&T34::setDacADataPathSelect, 6}, {&T34::setDacBDataPathSelect, 4},
               {&T34::setDacCDataPathSelect, 2}, {&T34::setDacDDataPathSelect, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lsb);
    map.reinitialize();
    tStatus s;
    // Clears the two bits under test and keeps the rest, so the upper byte 0x1B and the other
    // three selections must come through unchanged. For A, 1 gives 0x1B5B; 6 is cut to 2 and gives
    // 0x1B9B.
    uint32_t cleared = 0x1B1Bu & ~(3u << c.lsb);
    (map.config34.*c.fn)(nDac::k1, s);
    EXPECT_EQ(map.config34.shadow, cleared | (1u << c.lsb));
    (map.config34.*c.fn)(static_cast<nDac>(6), s);   // low two bits only
    EXPECT_EQ(map.config34.shadow, cleared | (2u << c.lsb));
    EXPECT_EQ(s.code, 0);
  }
  map.reinitialize();
  tStatus s;
  ASSERT_EQ(map.config34.shadow & 0xC0u, 0u);
  map.config34.setDacADataPathSelect(nDac::k1, s);
  EXPECT_EQ(map.config34.shadow, 0x1B5Bu);
  EXPECT_EQ(map.config34.dirty, 1);
  // Repeating the same value neither changes the shadow nor takes back the dirty flag raised by
  // the first call.
  map.config34.setDacADataPathSelect(nDac::k1, s).setDacADataPathSelect(nDac::k1, s);
  EXPECT_EQ(map.config34.shadow, 0x1B5Bu);
  EXPECT_EQ(map.config34.dirty, 1);
  EXPECT_EQ(bus.transferCount(), 0u);
  // Same value on a clean register leaves it clean.
  map.reinitialize();
  // D already holds 3 after the reset. Setting B from 1 to 0 is a real change, so the unforced
  // flush that follows sends 0x1B0B.
  map.config34.setDacDDataPathSelect(nDac::k3, s);
  EXPECT_EQ(map.config34.dirty, 0);
  map.config34.setDacBDataPathSelect(nDac::k0, s);
  map.config34.flush(s, false);
  EXPECT_EQ(bus.writes(), (std::vector<SpiTransfer>{{kChipSelect, true, 34, 0x1B0B, false}}));
}

// Nothing writes a read-only register: its nested flush is refused like the
// map's flush of its ids, even when dirty and forced.
TEST_F(Dac38j84Test, NestedFlushOfAReadOnlyRegisterIsRefused) {
  // With every register dirty even the unforced flushes have a reason to write, so the refusal
  // must come from the register having no write side.
  map.markDirtyRegMap();
  // Kept in the same order as the lambdas below, since the loop uses one index for both.
  Register* const readOnly[] = {&map.config7, &map.config65, &map.config66, &map.config67,
                                &map.config127};
  using Flush = std::function<void(tStatus&)>;
  const Flush flushes[] = {
      [&](tStatus& s) { map.config7.flush(s, true); },
      [&](tStatus& s) { map.config65.flush(s, true); },
      [&](tStatus& s) { map.config66.flush(s, false); },
      [&](tStatus& s) { map.config67.flush(s, true); },
      [&](tStatus& s) { map.config127.flush(s, false); },
  };
  for (size_t i = 0; i < std::size(flushes); ++i) {
    tStatus s;
    flushes[i](s);
    EXPECT_EQ(s.code, kInvalidArgument) << i;
    EXPECT_EQ(readOnly[i]->dirty, 1) << i;
  }
  EXPECT_EQ(bus.transferCount(), 0u);
}

// ---- an error on entry ------------------------------------------------------

TEST_F(Dac38j84Test, AnErrorOnEntryMakesEveryOperationANoOp) {
  // Dirty registers and a pending strobe in config2 give each call something to do, so a call that
  // ignored the incoming error would send a transfer or alter the snapshot.
  map.markDirtyRegMap();
  map.config2.shadow = 0x2003;
  auto before = snapshot();
  using Call = std::function<void(tStatus&)>;
  // Without the error a refused get would store 0 here, so 0x77 surviving shows that the call
  // returned before touching its outputs.
  uint64_t value = 0x77;
  uint32_t count = 5;
  pix::FieldType types[64] = {};
  uint64_t masks[64] = {};
  // The refused variants check the order of the tests: the error on entry is looked at before the
  // id, otherwise -123 would give way to kInvalidArgument.
  const std::vector<std::pair<const char*, Call>> calls = {
      {"get", [&](tStatus& s) { map.get(0x80000000, value, s, 0); }},
      {"get refused", [&](tStatus& s) { map.get(0x80000070, value, s, 0); }},
      {"set", [&](tStatus& s) { map.set(0x80000000, 1, s, 0); }},
      {"read", [&](tStatus& s) { map.read(0x80000000, value, s, 0); }},
      {"read refused", [&](tStatus& s) { map.read(0x00000008, value, s, 0); }},
      {"write", [&](tStatus& s) { map.write(0x80000000, 1, true, s, 0); }},
      {"flush", [&](tStatus& s) { map.flush(0x80000008, true, s, 0); }},
      {"flush refused", [&](tStatus& s) { map.flush(0x8000001C, true, s, 0); }},
      {"refresh", [&](tStatus& s) { map.refresh(0xC000001C, s, 0); }},
      {"getRegisterFormat",
       [&](tStatus& s) { map.getRegisterFormat(0x80000000, count, types, masks, s); }},
      {"getRegisterFormat refused",
       [&](tStatus& s) { map.getRegisterFormat(0x80000070, count, types, masks, s); }},
      {"flushRegMap", [&](tStatus& s) { map.flushRegMap(true, s); }},
      {"refreshRegMap", [&](tStatus& s) { map.refreshRegMap(s); }},
      {"nested flush", [&](tStatus& s) { map.config2.flush(s, true); }},
      {"nested refresh", [&](tStatus& s) { map.config127.refresh(s); }},
      {"writer", [&](tStatus& s) { map.config81.writeLaneConfigDataDID(3, s, true); }},
      {"setter", [&](tStatus& s) { map.config34.setDacADataPathSelect(nDac::k2, s); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    tFullStatus s;
    // Component, file and line are filled with recognisable values, because a call that merely
    // kept the code could still have replaced the origin.
    s.setCode(-123, "other", "elsewhere", 9);
    call(s);
    EXPECT_EQ(s.code, -123);
    EXPECT_STREQ(s.file, "elsewhere");
    EXPECT_EQ(value, 0x77u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(masks[0], 0u);
    EXPECT_EQ(snapshot(), before);
  }
  EXPECT_EQ(bus.transferCount(), 0u);
}

}  // namespace
}  // namespace dac38j84test

namespace dac38j84test {
namespace {

TEST_F(Dac38j84Test, OperationsAllocateNothing) {
  const uint64_t before = host::allocationStats().totalAllocations;
  tStatus s;
  uint64_t value = 0;
  // Tells the map how many entries fit into the two arrays below; they live on the stack and so
  // take nothing from the heap.
  uint32_t count = 64;
  pix::FieldType types[64];
  uint64_t masks[64];
  map.markDirtyRegMap();
  map.flushRegMap(false, s);
  map.refreshRegMap(s);
  map.write(0x0C000140, 3, true, s, 0);
  map.read(0x7C0001FC, value, s, 0);
  map.getRegisterFormat(0x80000000, count, types, masks, s);
  // The setter returns the register, so its own flush can follow in the same statement.
  map.config34.setDacADataPathSelect(nDac::k2, s).flush(s, false);
  map.reinitialize();
  EXPECT_EQ(s.code, 0);
  // The counter is compared after all calls at once; a failure here does not show which of them
  // allocated.
  EXPECT_EQ(host::allocationStats().totalAllocations, before);
}

// The deleting destructor gives the map's storage back to the kernel heap.
TEST_F(Dac38j84Test, DeletingDestructorFreesTheMap) {
  const uint64_t live = host::liveKernelBlocks();
  tStatus s;
  // The map is held through its interface, so the delete below has to find the right destructor
  // and storage through the base class. The status record goes to operator new along with the
  // size.
  pix::DynamicAccessInterfaceBase<tStatus>* heapMap =
      new (s, false) Map(&accessor, 0, 0, 0xFFFFFFFF);
  ASSERT_NE(heapMap, nullptr);
  EXPECT_EQ(host::liveKernelBlocks(), live + 1);
  delete heapMap;
  EXPECT_EQ(host::liveKernelBlocks(), live);
  // Neither building nor destroying a map talks to the chip.
  EXPECT_EQ(bus.transferCount(), 0u);
}

}  // namespace
}  // namespace dac38j84test
