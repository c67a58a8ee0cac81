// The clock chip's register map over the simulated SPI chip on chip select 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lmk04828_fieldTable.h"
#include "regMapTestSupport.h"
#include "zorvikRegMaps/Lmk04828RegMap.h"

namespace {

using namespace vqtest;
using zorvikRegMaps::tLmk04828RegMap;
namespace nLmk = zorvikRegMaps::nLmk04828RegMap;

constexpr uint32_t kCs = 1;
// Kept in ascending address order, because the shape test compares this vector element by element
// with the read-only registers as the map's table lists them.
const std::vector<uint32_t> kReadOnly = {0x003, 0x004, 0x005, 0x006, 0x00C, 0x00D, 0x184};

// Chip addresses of the map, in order.
std::vector<uint32_t> chipAddresses() {
  // The parts add up to 130 entries: 8 here, 111 from 0x100 to 0x16E, 4 from 0x171 to 0x174 and 7
  // at the end. Order matters as much as content, since the whole-map tests compare this list with
  // the exact sequence of bus transfers.
  std::vector<uint32_t> out = {0x000, 0x002, 0x003, 0x004, 0x005, 0x006, 0x00C, 0x00D};
  for (uint32_t a = 0x100; a <= 0x16E; ++a) out.push_back(a);
  for (uint32_t a = 0x171; a <= 0x174; ++a) out.push_back(a);
  for (uint32_t a : {0x17C, 0x17D, 0x182, 0x183, 0x184, 0x185, 0x188}) out.push_back(a);
  return out;
}

class Lmk04828Map : public ::testing::Test {
 protected:
  host::SimulatedSpiBus bus;
  SpiBusStandIn spi{bus};
  vqzorvikkbd::SpiRegisterAccessor accessor{&spi, kCs, 2};
  // The numbers are base, window start and window size. Start 0 with size 0xFFFFFFFF puts the
  // whole table in reach and makes each hardware address equal to the register's offset.
  tLmk04828RegMap map{&accessor, 0, 0, 0xFFFFFFFF};
  nVQKORAS100::tFullStatus status;

  // The map looks registers up by byte offset, with four bytes per chip address, so chip address
  // 0x142 is found at 0x508.
  pix::tRegister<tLmk04828RegMap>& at(uint32_t chipAddress) { return reg(map, chipAddress * 4); }

  // Keeps the order and the repeats of the log, so a comparison also catches a wrong sequence or a
  // register written twice.
  std::vector<uint32_t> writtenAddresses() const {
    std::vector<uint32_t> out;
    for (const host::SpiTransfer& t : bus.writes()) out.push_back(t.address);
    return out;
  }
  std::vector<uint32_t> readAddresses() const {
    std::vector<uint32_t> out;
    for (const host::SpiTransfer& t : bus.reads()) out.push_back(t.address);
    return out;
  }
};

TEST_F(Lmk04828Map, TableHasTheStatedShape) {
  EXPECT_EQ(tLmk04828RegMap::kRegisterCount, 130u);
  EXPECT_EQ(tLmk04828RegMap::kWriteLayoutCount, 123u);
  EXPECT_EQ(tLmk04828RegMap::kReadLayoutCount, 9u);
  // Two registers have both a write and a read layout, so 130 registers give 132 layouts: 123
  // write layouts (130 less the 7 read-only registers) and 9 read layouts (those 7 plus the 2
  // split ones).
  EXPECT_EQ(tLmk04828RegMap::kWriteLayoutCount + tLmk04828RegMap::kReadLayoutCount, 132u);
  EXPECT_EQ(tLmk04828RegMap::kWriteFieldCount, 335u);
  EXPECT_EQ(tLmk04828RegMap::kReadFieldCount, 13u);
  EXPECT_EQ(tLmk04828RegMap::kWriterCount, 23u);
  EXPECT_EQ(tLmk04828RegMap::kSetterCount, 0u);
  EXPECT_EQ(tLmk04828RegMap::kNestedClassCount, 81u);

  const pix::tMapTable& t = tLmk04828RegMap::kTable;
  std::vector<uint32_t> addresses;
  std::vector<uint32_t> readOnly;
  for (uint32_t i = 0; i < t.registerCount; ++i) {
    addresses.push_back(t.registers[i].offset / 4);
    if (t.registers[i].access == pix::kAccessReadOnly) readOnly.push_back(t.registers[i].offset / 4);
    if (t.registers[i].access == pix::kAccessSplit) {
      // Only chip addresses 0x000 and 0x142 (offset 0x508) may be split, which means that their
      // write and read sides have separate field lists.
      EXPECT_TRUE(t.registers[i].offset == 0x000 || t.registers[i].offset == 0x508);
    }
  }
  EXPECT_EQ(addresses, chipAddresses());
  EXPECT_EQ(readOnly, kReadOnly);
  EXPECT_STREQ(map.getVersion(), "21.8.0f113");
  EXPECT_STREQ(map.getOldestCompatibleVersion(), "1.0.0a0");
}

// Building a map must set the shadows to their reset values without any bus traffic and without
// marking a register dirty. Otherwise the first flush of the map would write registers that nobody
// changed.
TEST_F(Lmk04828Map, ConstructionLeavesResetValuesCleanAndReachable) {
  struct Case {
    uint32_t chipAddress;
    uint32_t reset;
  };
  // A sample across the table, including the values the clocking
  // programming sequence relies on.
  const Case cases[] = {{0x000, 0x00}, {0x003, 0x06}, {0x004, 0xD0}, {0x005, 0x5B},
                        {0x006, 0x20}, {0x00C, 0x51}, {0x00D, 0x04}, {0x100, 0x02},
                        {0x108, 0x04}, {0x110, 0x08}, {0x130, 0x02}, {0x106, 0x79},
                        {0x116, 0x71}, {0x136, 0x79}, {0x117, 0x01}, {0x137, 0x00},
                        {0x13A, 0x0C}, {0x143, 0x91}, {0x147, 0x3A}, {0x149, 0x42},
                        {0x14F, 0x7F}, {0x15B, 0x94}, {0x169, 0x59}, {0x171, 0x0A},
                        {0x17C, 0x15}, {0x17D, 0x33}, {0x184, 0x80}, {0x188, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chipAddress);
    EXPECT_EQ(at(c.chipAddress).shadow, c.reset);
  }
  // The seven clock output pairs lie eight chip addresses apart, so pair 6 is checked at 0x131 and
  // 0x132.
  for (uint32_t pair = 0; pair < 7; ++pair) {
    EXPECT_EQ(at(0x101 + 8 * pair).shadow, 0x55u);
    EXPECT_EQ(at(0x102 + 8 * pair).shadow, 0x55u);
  }
  for (uint32_t i = 0; i < tLmk04828RegMap::kRegisterCount; ++i) {
    const auto& r = registerAt(map, i);
    // Holds because the fixture uses base 0 and window start 0; a shifted window gives other
    // hardware addresses.
    EXPECT_EQ(r.hwAddress, tLmk04828RegMap::kTable.registers[i].offset);
    EXPECT_EQ(r.dirty, 0);
    EXPECT_EQ(r.accessible, 1);
    EXPECT_EQ(r.owner, &map);
  }
  EXPECT_EQ(bus.transferCount(), 0u);
}

// Every id the operations accept, over every byte offset up to past the
// last register, every lowest-bit code and both top bits.
// Every register and field against the test's register and field tables,
// by id over the simulated chip.
TEST(Lmk04828Fields, EveryFieldMatchesTheFieldTables) {
  ASSERT_EQ(lmk04828test::lmk04828Table().registers.size(), 130u);
  vqtest::sweepFieldTable<tLmk04828RegMap>(lmk04828test::lmk04828Table(), kCs);
}

// Tries every id built from these offsets, codes and top bits against all seven operations and
// counts what is accepted. An id that is wrongly accepted or wrongly refused shows up as a changed
// count, even if no other test names it.
TEST(Lmk04828MapIds, SweepAcceptsExactlyTheStatedIds) {
  host::SimulatedSpiBus bus;
  SpiBusStandIn spi{bus};
  vqzorvikkbd::SpiRegisterAccessor accessor{&spi, kCs, 2};
  tLmk04828RegMap map{&accessor, 0, 0, 0};   // nothing reachable: probes stay off the bus

  // The position in this array is used below: 0 to 3 are the operations that carry a value and
  // tell fields from whole registers, 4 to 6 work on a register and side only.
  const Op ops[] = {Op::kGet, Op::kSet, Op::kRead, Op::kWrite, Op::kFlush, Op::kRefresh,
                    Op::kFormat};
  struct Tally {
    uint32_t wholeWrite = 0, wholeRead = 0, fields = 0, readOnlyFields = 0;
  };
  Tally tally[7];
  std::set<uint32_t> keys[7];
  // The last register is chip address 0x188, offset 0x620, so the sweep also covers offsets beyond
  // the table, and the three offsets between each pair of multiples of 4.
  for (uint32_t offset = 0; offset < 0x700; ++offset) {
    for (uint32_t code = 0; code < 64; ++code) {
      for (uint32_t top = 0; top < 4; ++top) {
        // Bit 31 selects the whole register, bit 30 the read side, and bits 24 to 29 name a field
        // by its lowest bit. In the field ids of these tests those six bits are in reverse order:
        // lowest bit 6 is 000110, reversed 011000, which gives code 0x18. Lowest bit 1 gives 0x20,
        // while 5 (0x28) and 7 (0x38) read the same both ways.
        const uint32_t id = (top << 30) | (code << 24) | offset;
        for (int o = 0; o < 7; ++o) {
          const bool ok = accepts(map, ops[o], id);
          const bool whole = top & 2;
          if (o >= 4) {
            // flush/refresh/format see the register and side only.
            const uint32_t key = pix::registerKey(id);
            // Reducing an id to its register key must not change the answer, so a field id is as
            // good as a whole id for these three operations.
            ASSERT_EQ(ok, accepts(map, ops[o], key)) << std::hex << id;
            // Many ids share one key, so a set is used to count each register side once.
            if (ok) keys[o].insert(key);
            continue;
          }
          if (whole) {
            // Any lowest-bit code names the same whole register.
            ASSERT_EQ(ok, accepts(map, ops[o], id & 0xC0FFFFFFu)) << std::hex << id;
            // The 64 codes all name the same whole register, so only code 0 is counted; otherwise
            // each total would be 64 times too large.
            if (ok && code == 0) (top & 1 ? tally[o].wholeRead : tally[o].wholeWrite)++;
          } else if (ok) {
            (top & 1 ? tally[o].readOnlyFields : tally[o].fields)++;
          }
        }
      }
    }
  }
  // The window of size 0 keeps the value operations off the bus, so acceptance here depends on the
  // id alone and not on a transfer.
  EXPECT_EQ(bus.transferCount(), 0u);

  // get: every layout's whole id and every field.
  EXPECT_EQ(tally[0].wholeWrite, 123u);
  EXPECT_EQ(tally[0].wholeRead, 9u);
  EXPECT_EQ(tally[0].fields, 335u);
  // One less than the 13 read fields of the table: the read side of 0x000 has a field at bit 4,
  // but its id with bit 30 set, 0x48000000, is refused. That bit is reached through the write-side
  // id 0x08000000 instead.
  EXPECT_EQ(tally[0].readOnlyFields, 12u);
  // set and write: write layouts; 0xC0000000 and 0xC0000508 as their
  // write-side ids.
  for (int o : {1, 3}) {
    EXPECT_EQ(tally[o].wholeWrite, 123u);
    EXPECT_EQ(tally[o].wholeRead, 2u);
    EXPECT_EQ(tally[o].fields, 335u);
    EXPECT_EQ(tally[o].readOnlyFields, 0u);
  }
  // read: everything but the two write-only fields of 0x000 and 0x142.
  EXPECT_EQ(tally[2].wholeWrite, 123u);
  EXPECT_EQ(tally[2].wholeRead, 9u);
  // 335 less the two write-only fields, 0x38000000 and 0x00000508, which are checked by name just
  // below. Get still accepts them, because it answers from the shadow.
  EXPECT_EQ(tally[2].fields, 333u);
  EXPECT_EQ(tally[2].readOnlyFields, 12u);
  EXPECT_FALSE(accepts(map, Op::kRead, 0x38000000));
  EXPECT_FALSE(accepts(map, Op::kRead, 0x00000508));
  EXPECT_TRUE(accepts(map, Op::kGet, 0x38000000));
  // flush: 123 write-side keys plus the read-side keys of 0x000 and 0x142;
  // refresh: every register by its own side(s); format: every layout.
  EXPECT_EQ(keys[4].size(), 125u);
  // 121 registers with a write side only, 7 read-only ones by their read key, and the 2 split ones
  // by both keys: 121 + 7 + 4 = 132.
  EXPECT_EQ(keys[5].size(), 132u);
  EXPECT_EQ(keys[6].size(), 132u);
  EXPECT_TRUE(keys[4].count(0xC0000000u) && keys[4].count(0xC0000508u));
  EXPECT_FALSE(keys[4].count(0x8000000Cu) || keys[4].count(0xC000000Cu));
  EXPECT_TRUE(keys[5].count(0xC000000Cu));
  // Each register with one side answers to that side's key only: 0x003 has no write key and 0x100
  // has no read key.
  EXPECT_FALSE(keys[5].count(0x8000000Cu) || keys[5].count(0xC0000400u));
}

// Set changes the shadow and the dirty mark only. The rows show how a value is cut to the field's
// width, which ids reach a register, and that a refused id leaves both shadow and dirty mark
// alone.
TEST_F(Lmk04828Map, SetCases) {
  struct Case {
    const char* what;
    uint32_t id;
    uint64_t value;
    uint32_t chipAddress;   // register expected to change (or stay)
    uint32_t shadow;        // its shadow afterwards
    int64_t code;
  };
  // Two traces: 0x4 does not fit the two-bit field at the bottom of 0x143, so the field becomes 0
  // and reset value 0x91 turns into 0x90. Code 0x28 means bit 5, so setting it in 0x100 turns 0x02
  // into 0x22.
  const Case cases[] = {
      {"one-bit field takes any non-zero value as 1", 0x00000008, 2, 0x002, 0x01, 0},
      {"wide field keeps the bits that fit", 0x00000400, 0x3F, 0x100, 0x1F, 0},
      {"2^width stores 0 in the field only", 0x0000050C, 0x4, 0x143, 0x90, 0},
      {"other bits of the register stay", 0x28000400, 1, 0x100, 0x22, 0},
      {"read-side whole id of 0x000 sets its shadow", 0xC0000000, 0x90, 0x000, 0x90, 0},
      {"read-only register refuses", 0xC000000C, 0x11, 0x003, 0x06, kInvalid},
      {"32-bit field keeps the low 32 bits", 0x000005F0, 0x123456789ull, 0x17C, 0x23456789, 0},
      {"whole id ignores bits 24-29", 0xBF000400, 0x1FF, 0x100, 0x1FF, 0},
      {"field id must match a lowest bit", 0x3F000400, 0x1, 0x100, 0x02, kInvalid},
      {"bit 30 with a field of 0x000 is no field", 0x48000000, 0x1, 0x000, 0x00, kInvalid},
      {"read-side whole id of 0x142", 0xC0000508, 0x0F, 0x142, 0x0F, 0},
      {"whole register stores uncovered bits", 0x80000008, 0xFFFFFFFFFFull, 0x002, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts back the reset values and clears the dirty marks, so no row depends on the one before;
    // several rows use 0x100 and expect it to start at 0x02.
    map.reinitialize();
    tStatus s;
    map.set(c.id, c.value, s, 0);
    EXPECT_EQ(s.getCode(), c.code);
    EXPECT_EQ(at(c.chipAddress).shadow, c.shadow);
    EXPECT_EQ(at(c.chipAddress).dirty, c.code == 0 ? 1 : 0);
  }
  EXPECT_EQ(bus.transferCount(), 0u);
}

// Get answers from the shadow without a transfer. It returns a field shifted down to bit 0: for
// 0x58000610 the field starts at bit 6 of 0x184, whose reset value 0x80 gives 2.
TEST_F(Lmk04828Map, GetCases) {
  at(0x000).shadow = 0x90;
  at(0x17C).shadow = 0xCAFEF00D;
  struct Case {
    uint32_t id;
    uint64_t value;
    int64_t code;
  };
  // The refused rows also cover the side rule: a read-only register needs bit 30, so 0xC000000C
  // and 0x4000000C work while 0x8000000C and 0x0000000C do not.
  const Case cases[] = {
      {0x48000000, 0, kInvalid},        {0x08000000, 1, 0},           {0x38000000, 1, 0},
      {0x80000000, 0x90, 0},            {0xC0000000, 0x90, 0},        {0x9F000000, 0x90, 0},
      {0x000005F0, 0xCAFEF00D, 0},      {0xC000000C, 0x06, 0},        {0x4000000C, 0x06, 0},
      {0x8000000C, 0, kInvalid},        {0x0000000C, 0, kInvalid},    {0x80000004, 0, kInvalid},
      {0x58000610, 0x2, 0},             {0x18000610, 0, kInvalid},    {0xC0000400, 0, kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    tStatus s;
    // A start value that no row expects shows that a refused get sets the output to 0 and does not
    // leave it alone. This differs from a call whose status already holds an error, where the
    // output is untouched.
    uint64_t value = 0x77;
    map.get(c.id, value, s, 0);
    EXPECT_EQ(s.getCode(), c.code);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(bus.transferCount(), 0u);
}

// A register becomes dirty only when its shadow really changes. Writing the reset value 0x02
// therefore sends nothing unless the write is forced.
TEST_F(Lmk04828Map, UnchangedSetKeepsCleanAndDirtyAsTheyWere) {
  map.set(0x80000400, 0x02, status, 0);
  EXPECT_EQ(at(0x100).dirty, 0);
  map.write(0x80000400, 0x02, false, status, 0);
  EXPECT_EQ(bus.transferCount(), 0u);
  map.write(0x80000400, 0x02, true, status, 0);
  EXPECT_EQ(bus.writes(), (std::vector<host::SpiTransfer>{{kCs, true, 0x100, 0x02, false}}));

  map.set(0x00000400, 5, status, 0);
  map.set(0x00000400, 5, status, 0);
  EXPECT_EQ(at(0x100).dirty, 1);
  // The shadow matches the reset value again, but the map does not compare it with what the chip
  // last received, so the mark stays until a transfer succeeds.
  map.set(0x00000400, 2, status, 0);   // back to the old value: still dirty
  EXPECT_EQ(at(0x100).dirty, 1);
  EXPECT_EQ(status.getCode(), 0);
}

// Some bits act as strobes: they go out in the write and are cleared in the shadow once it has
// succeeded. If they stayed set, a later write of another field in the same register would trigger
// them again.
TEST_F(Lmk04828Map, SelfClearingBitsAreSentThenClearedInTheShadow) {
  at(0x000).shadow = 0x10;
  map.write(0x38000000, 1, false, status, 0);
  ASSERT_FALSE(bus.writes().empty());
  // The shadow 0x10 with bit 7 added goes out as 0x90; afterwards the shadow is back at 0x10 and
  // the register is clean.
  EXPECT_EQ(bus.writes().back(), (host::SpiTransfer{kCs, true, 0x000, 0x90, false}));
  uint64_t value = 9;
  map.get(0x38000000, value, status, 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(at(0x000).shadow, 0x10u);
  EXPECT_EQ(at(0x000).dirty, 0);
  // Setting the strobe again marks the register dirty again.
  map.set(0x38000000, 1, status, 0);
  // This works only because the write cleared the bit in the shadow. With the bit still set, the
  // new value would count as unchanged and the strobe could not be repeated without force.
  EXPECT_EQ(at(0x000).dirty, 1);

  map.write(0x80000508, 0xFF, false, status, 0);
  EXPECT_EQ(bus.writes().back(), (host::SpiTransfer{kCs, true, 0x142, 0xFF, false}));
  // The low four bits of 0x142 clear themselves, so 0xFF is sent and 0xF0 remains.
  EXPECT_EQ(at(0x142).shadow, 0xF0u);
  EXPECT_EQ(status.getCode(), 0);

  // A failed write keeps the strobe bits and the register dirty.
  bus.failAddress(kCs, 0x142);
  tStatus failed;
  map.set(0x00000508, 0x3, failed, 0);
  // The set before it turned 0xF0 into 0xF3. The failed transfer must leave that value and the
  // dirty mark in place, so that a later flush still sends the strobe.
  map.flush(0xC0000508, false, failed, 0);
  EXPECT_EQ(failed.getCode(), kSpiTimeout);
  EXPECT_EQ(at(0x142).shadow, 0xF3u);
  EXPECT_EQ(at(0x142).dirty, 1);
}

// Read fetches the register from the chip and then picks the value out of it. A refused id sets
// the output to 0 and starts no transfer. Here 0xC3 in 0x184 gives 3 for the field that starts at
// bit 6.
TEST_F(Lmk04828Map, ReadCases) {
  bus.poke(kCs, 0x142, 0xA5);
  bus.poke(kCs, 0x000, 0x90);
  bus.poke(kCs, 0x184, 0xC3);
  struct Case {
    uint32_t id;
    uint64_t value;
    int64_t code;
    std::vector<uint32_t> reads;
  };
  const Case cases[] = {
      {0x00000508, 0, kInvalid, {}},          {0x80000508, 0xA5, 0, {0x142}},
      {0xC0000508, 0xA5, 0, {0x142}},         {0x38000000, 0, kInvalid, {}},
      {0x08000000, 1, 0, {0x000}},            {0x58000610, 0x3, 0, {0x184}},
      {0x48000000, 0, kInvalid, {}},          {0x80000610, 0, kInvalid, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    bus.clearTransfers();
    tStatus s;
    uint64_t value = 0x77;
    map.read(c.id, value, s, 0);
    EXPECT_EQ(s.getCode(), c.code);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(readAddresses(), c.reads);
  }
}

TEST_F(Lmk04828Map, ReadAfterAFailedTransferReturnsTheOldShadow) {
  map.set(0x00000400, 0x0A, status, 0);
  bus.poke(kCs, 0x100, 0x1F);
  // Makes the next transfer fail, which is the read below. The caller then gets 0x0A from the
  // unflushed shadow, not the chip's 0x1F, and must look at the status to know that the value is
  // not fresh.
  bus.failTransfer(1);
  uint64_t value = 0;
  map.read(0x00000400, value, status, 0);
  EXPECT_EQ(status.getCode(), kSpiTimeout);
  EXPECT_EQ(value, 0x0Au);
  EXPECT_EQ(at(0x100).dirty, 1);

  // The next read succeeds and replaces the unflushed change.
  tStatus s;
  // Needs a fresh status, because the first one now holds an error and would stop the call.
  map.read(0x00000400, value, s, 0);
  EXPECT_EQ(value, 0x1Fu);
  EXPECT_EQ(at(0x100).dirty, 0);
}

// The count goes in as the capacity of both arrays and comes out as the number of fields. When the
// arrays are too small it keeps the capacity passed in, 6 for a layout of 7 fields, so a caller
// cannot learn the needed size from it. An unknown layout sets it to 0.
TEST_F(Lmk04828Map, RegisterFormatCases) {
  struct Case {
    uint32_t id;
    uint32_t capacity;
    int64_t code;
    uint32_t count;
    std::vector<uint64_t> masks;
    std::vector<uint32_t> types;
  };
  // The expected types depend on field width: 0 for one bit, 1 for the fields of 2 to 8 bits
  // listed here and 3 for the 32-bit one. The first row has capacity 0 and still succeeds, because
  // the read side of 0x142 has no fields.
  const Case cases[] = {
      {0xC0000508, 0, 0, 0, {}, {}},
      {0x80000418, 6, kTooSmall, 6, {}, {}},
      {0x80000418, 7, 0, 7, {0x01, 0x06, 0x08, 0x10, 0x20, 0x40, 0x80}, {0, 1, 0, 0, 0, 0, 0}},
      {0x3F000400, 64, 0, 3, {0x1F, 0x20, 0x40}, {1, 0, 0}},
      {0x80000004, 64, kNotSupported, 0, {}, {}},
      {0xC0000400, 64, kNotSupported, 0, {}, {}},
      {0x8000000C, 64, kNotSupported, 0, {}, {}},
      {0x4000000C, 64, 0, 1, {0xFF}, {1}},
      {0xC0000000, 64, 0, 1, {0x10}, {0}},
      {0x00000000, 64, 0, 2, {0x10, 0x80}, {0, 0}},
      {0x800005F0, 64, 0, 1, {0xFFFFFFFF}, {3}},
      {0xC0000610, 64, 0, 6, {0x01, 0x02, 0x08, 0x10, 0x20, 0xC0}, {0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " capacity " << c.capacity);
    tStatus s;
    uint32_t count = c.capacity;
    pix::FieldType types[64];
    uint64_t masks[64];
    // A known fill pattern lets the failing rows show that the masks were not written.
    std::fill(std::begin(masks), std::end(masks), 0xEEu);
    map.getRegisterFormat(c.id, count, types, masks, s);
    EXPECT_EQ(s.getCode(), c.code);
    EXPECT_EQ(count, c.count);
    if (c.code == 0) {
      EXPECT_EQ(std::vector<uint64_t>(masks, masks + count), c.masks);
      std::vector<uint32_t> got(types, types + count);
      EXPECT_EQ(got, c.types);
    } else {
      EXPECT_EQ(masks[0], 0xEEu);   // arrays untouched
    }
  }
}

// Each row names a register by key and gives the exact transfers expected. The map is not reset
// between rows, so the row about a clean 0x100 relies on the earlier ones leaving it clean.
TEST_F(Lmk04828Map, FlushAndRefreshByIdCases) {
  struct Case {
    const char* what;
    std::function<void(tLmk04828RegMap&, tStatus&)> call;
    int64_t code;
    std::vector<uint32_t> writes;
    std::vector<uint32_t> reads;
  };
  const Case cases[] = {
      {"read-side key of 0x000 flushes it", [](auto& m, auto& s) { m.flush(0xC0000000, true, s, 0); },
       0, {0x000}, {}},
      {"field id with bit 31 clear names the register",
       [](auto& m, auto& s) { m.flush(0x00000000, true, s, 0); }, 0, {0x000}, {}},
      {"read-only 0x003 is not flushed (write key)",
       [](auto& m, auto& s) { m.flush(0x8000000C, true, s, 0); }, kInvalid, {}, {}},
      {"read-only 0x003 is not flushed (read key)",
       [](auto& m, auto& s) { m.flush(0xC000000C, true, s, 0); }, kInvalid, {}, {}},
      {"read-only 0x003 refreshes by its read key",
       [](auto& m, auto& s) { m.refresh(0xC000000C, s, 0); }, 0, {}, {0x003}},
      {"read-only 0x003 has no write key", [](auto& m, auto& s) { m.refresh(0x8000000C, s, 0); },
       kInvalid, {}, {}},
      {"0x100 has no read layout", [](auto& m, auto& s) { m.refresh(0xC0000400, s, 0); }, kInvalid,
       {}, {}},
      {"0x100 refreshes by its write key", [](auto& m, auto& s) { m.refresh(0x80000400, s, 0); }, 0,
       {}, {0x100}},
      {"offset no multiple of 4", [](auto& m, auto& s) { m.flush(0x80000001, true, s, 0); },
       kInvalid, {}, {}},
      {"offset no multiple of 4 (refresh)", [](auto& m, auto& s) { m.refresh(0x80000001, s, 0); },
       kInvalid, {}, {}},
      {"past the last register", [](auto& m, auto& s) { m.flush(0x80000642, true, s, 0); },
       kInvalid, {}, {}},
      {"far past the last register", [](auto& m, auto& s) { m.refresh(0x80001000, s, 0); },
       kInvalid, {}, {}},
      {"clean register, no force: nothing", [](auto& m, auto& s) { m.flush(0x80000400, false, s, 0); },
       0, {}, {}},
      {"0x142 refreshes by both keys", [](auto& m, auto& s) {
         // Both sides of a split register share one shadow and one chip address, so each key
         // causes its own read of 0x142.
         m.refresh(0x80000508, s, 0);
         m.refresh(0xC0000508, s, 0);
       }, 0, {}, {0x142, 0x142}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bus.clearTransfers();
    tStatus s;
    c.call(map, s);
    EXPECT_EQ(s.getCode(), c.code);
    EXPECT_EQ(writtenAddresses(), c.writes);
    EXPECT_EQ(readAddresses(), c.reads);
  }
}

TEST_F(Lmk04828Map, FlushOfTheStrobeRegisterClearsBit7AfterTheWrite) {
  map.set(0x38000000, 1, status, 0);
  map.flush(0xC0000000, false, status, 0);
  EXPECT_EQ(bus.writes(), (std::vector<host::SpiTransfer>{{kCs, true, 0x000, 0x80, false}}));
  EXPECT_EQ(at(0x000).shadow, 0x00u);
  EXPECT_EQ(at(0x000).dirty, 0);
}

TEST_F(Lmk04828Map, FlushRegMapWritesNothingRightAfterConstruction) {
  map.flushRegMap(false, status);
  EXPECT_EQ(bus.transferCount(), 0u);
  EXPECT_EQ(status.getCode(), 0);
}

// Marking the map dirty is the way to send the full configuration again. The flush must visit the
// 123 writable registers in table order and skip the 7 read-only ones without an error.
TEST_F(Lmk04828Map, MarkDirtyThenFlushWritesEveryWritableRegisterInOrder) {
  map.markDirtyRegMap();
  map.flushRegMap(false, status);
  std::vector<uint32_t> expected;
  for (uint32_t a : chipAddresses()) {
    if (std::find(kReadOnly.begin(), kReadOnly.end(), a) == kReadOnly.end()) expected.push_back(a);
  }
  ASSERT_EQ(expected.size(), 123u);
  EXPECT_EQ(writtenAddresses(), expected);
  EXPECT_EQ(bus.reads().size(), 0u);
  for (uint32_t a : chipAddresses()) {
    const bool ro = std::find(kReadOnly.begin(), kReadOnly.end(), a) != kReadOnly.end();
    // The read-only registers were marked as well but cannot be written, so they stay dirty until
    // a refresh reads them.
    EXPECT_EQ(at(a).dirty, ro ? 1 : 0) << std::hex << a;
  }
  // Each write carries the register's shadow.
  EXPECT_EQ(bus.peek(kCs, 0x143), 0x91u);
  EXPECT_EQ(bus.peek(kCs, 0x17D), 0x33u);
}

TEST_F(Lmk04828Map, FlushRegMapGoesOnPastAFailingRegister) {
  map.markDirtyRegMap();
  bus.failAddress(kCs, 0x101);
  map.flushRegMap(true, status);
  // The failed write to 0x101 is in the log too, so all 123 attempts are counted. Only that
  // register stays dirty and can be sent again later.
  EXPECT_EQ(bus.writes().size(), 123u);
  EXPECT_EQ(status.getCode(), kSpiTimeout);
  // The walk merges code only: no origin from the short local status.
  EXPECT_STREQ(status.file, "");
  EXPECT_EQ(status.line, 0u);
  for (uint32_t a : chipAddresses()) {
    const bool ro = std::find(kReadOnly.begin(), kReadOnly.end(), a) != kReadOnly.end();
    if (ro) continue;
    EXPECT_EQ(at(a).dirty, a == 0x101 ? 1 : 0) << std::hex << a;
  }
}

TEST_F(Lmk04828Map, RefreshRegMapReadsAllRegistersInOrderAndGoesOnPastFailures) {
  // Each register gets a value of its own with bit 8 set, so a mixed-up address or a shadow cut to
  // eight bits would show.
  for (uint32_t a : chipAddresses()) bus.poke(kCs, a, 0x100 | a);
  // The reads run 0x000, 0x002, 0x003, 0x004, so the fourth one is 0x004, which keeps its reset
  // value 0xD0.
  bus.failTransfer(4);   // the fourth read: register 0x004
  map.refreshRegMap(status);
  EXPECT_EQ(readAddresses(), chipAddresses());
  EXPECT_EQ(status.getCode(), kSpiTimeout);
  EXPECT_EQ(at(0x004).shadow, 0xD0u);            // unchanged
  // A refresh does not clear the strobe bits as a write does: 0x142 keeps bit 1, which is among
  // its four self-clearing bits.
  EXPECT_EQ(at(0x142).shadow, 0x100u | 0x142);   // whole 32 bits kept
  EXPECT_EQ(at(0x184).shadow, 0x100u | 0x184);
}

// A refresh makes the shadow equal to the chip, so the dirty mark goes away, also for the
// read-only registers that no flush can clean.
TEST_F(Lmk04828Map, MarkDirtyThenRefreshLeavesEveryRegisterClean) {
  map.markDirtyRegMap();
  map.refreshRegMap(status);
  for (uint32_t a : chipAddresses()) EXPECT_EQ(at(a).dirty, 0) << std::hex << a;
}

TEST(Lmk04828MapWindow, WindowExcludingEveryRegisterReportsEachAndTouchesNothing) {
  host::SimulatedSpiBus bus;
  SpiBusStandIn spi{bus};
  vqzorvikkbd::SpiRegisterAccessor accessor{&spi, kCs, 2};
  tLmk04828RegMap map{&accessor, 0, 0, 0};
  tStatus status;
  map.flushRegMap(true, status);
  EXPECT_EQ(status.getCode(), kNotFound);
  // A second status is needed because the first already holds an error, which would stop the
  // refresh before it could report anything itself.
  tStatus second;
  map.refreshRegMap(second);
  EXPECT_EQ(second.getCode(), kNotFound);
  EXPECT_EQ(bus.transferCount(), 0u);
}

// A register is reachable when its offset lies from start up to, but not including, start plus
// size. Its hardware address is base + offset - start.
TEST(Lmk04828MapWindow, ReinitializeComputesReachAndHardwareAddresses) {
  host::SimulatedSpiBus bus;
  SpiBusStandIn spi{bus};
  vqzorvikkbd::SpiRegisterAccessor accessor{&spi, kCs, 2};
  struct Case {
    uint32_t base, start, size;
    std::vector<uint32_t> reachable;   // chip addresses
  };
  std::vector<uint32_t> clockOutputs;
  for (uint32_t a = 0x100; a < 0x140; ++a) clockOutputs.push_back(a);
  // Start 0x400 with size 0x100 covers offsets 0x400 to 0x4FF, which are chip addresses 0x100 to
  // 0x13F. The last window covers offsets 0x4 to 0xB and holds just offset 0x8, as the map has no
  // register at chip address 0x001.
  const Case cases[] = {{0, 0x400, 0x100, clockOutputs}, {0, 0, 0, {}}, {0, 0x4, 0x8, {0x002}}};
  for (const Case& c : cases) {
    tLmk04828RegMap map{&accessor, c.base, c.start, c.size};
    std::vector<uint32_t> reachable;
    for (uint32_t i = 0; i < tLmk04828RegMap::kRegisterCount; ++i) {
      const auto& r = registerAt(map, i);
      const uint32_t offset = tLmk04828RegMap::kTable.registers[i].offset;
      // For registers below the window start the unsigned subtraction wraps round to a large
      // number. That is expected here too, since such a register is not marked accessible.
      EXPECT_EQ(r.hwAddress, c.base + offset - c.start);
      if (r.accessible) reachable.push_back(offset / 4);
    }
    EXPECT_EQ(reachable, c.reachable);
  }
  // The reach is the register's own offset: the first reachable register
  // in a window at 0x400 is addressed as 0 on the bus.
  tLmk04828RegMap map{&accessor, 0, 0x400, 0x100};
  tStatus status;
  map.write(0x80000400, 0x1, true, status, 0);
  ASSERT_FALSE(bus.writes().empty());
  EXPECT_EQ(bus.writes().back().address, 0u);
}

// A register out of reach still has a working shadow: a write stores the value, marks the register
// dirty and reports not found. The read then reports the same error but returns bit 4 of the
// stored 0x10, which is 1.
TEST_F(Lmk04828Map, RegisterOutsideTheWindow) {
  tLmk04828RegMap narrow{&accessor, 0, 0x400, 0x100};
  tStatus s;
  narrow.write(0x80000000, 0x10, false, s, 0);
  EXPECT_EQ(s.getCode(), kNotFound);
  EXPECT_EQ(reg(narrow, 0).shadow, 0x10u);
  EXPECT_EQ(reg(narrow, 0).dirty, 1);

  tStatus r;
  uint64_t value = 0;
  narrow.read(0x08000000, value, r, 0);
  EXPECT_EQ(r.getCode(), kNotFound);
  EXPECT_EQ(value, 1u);

  // An unforced flush of a clean register needs no access and succeeds.
  tStatus clean;
  narrow.flush(0x80000008, false, clean, 0);
  EXPECT_EQ(clean.getCode(), 0);

  // The register left dirty still reports the reach when flushed.
  tStatus w;
  narrow.chipSettings.flush(w, false);
  EXPECT_EQ(w.getCode(), kNotFound);
  EXPECT_EQ(bus.transferCount(), 0u);
}

// An error found by the map itself names the component, file and line, unlike the errors merged by
// a walk over the whole map, which carry the code only.
TEST_F(Lmk04828Map, ErrorsCarryTheMapsOrigin) {
  uint64_t value;
  map.get(0x48000000, value, status, 0);
  EXPECT_EQ(status.getCode(), kInvalid);
  EXPECT_STREQ(status.component, "vqy13k");
  EXPECT_STREQ(status.file, "Lmk04828RegMap");
  EXPECT_NE(status.line, 0u);
}

// The writer cuts the value to the field, stores it and sends the register if it changed or if
// force is set. 40 is 101000 in binary, so the five-bit divider keeps 8.
TEST_F(Lmk04828Map, ClockOutputWriterCutsTheValueAndWritesOnlyOnChange) {
  auto& r = map.clkOutPair0Ctrl0;
  EXPECT_EQ(&r.writeDClkoutDivider(40, status, false), &r);
  EXPECT_EQ(r.shadow & 0x1F, 8u);
  EXPECT_EQ(bus.writes().size(), 1u);
  r.writeDClkoutDivider(40, status, false);
  EXPECT_EQ(bus.writes().size(), 1u);
  r.writeDClkoutDivider(40, status, true);
  EXPECT_EQ(bus.writes().size(), 2u);
  EXPECT_EQ(status.getCode(), 0);

  // The pair classes serve every pair: pair 6's last register is 0x137.
  map.clkOutPair6Ctrl7.writeSDCLKoutInvert(true, status, false)
      .writeSDCLKoutOutputFormat(static_cast<nLmk::tMainClkOutOutputFormat>(0xF), status, false);
  EXPECT_EQ(at(0x137).shadow, 0xF0u);
  ASSERT_FALSE(bus.writes().empty());
  EXPECT_EQ(bus.writes().back(), (host::SpiTransfer{kCs, true, 0x137, 0xF0, false}));
  EXPECT_EQ(at(0x12F).shadow, 0x01u);   // pair 5 untouched
}

// The window ends just below offset 0x400, so no clock output register is in reach. The five-bit
// delay 0x1F starts at bit 3 and is stored as 0xF8, ready for a later flush.
TEST_F(Lmk04828Map, WriterOutsideTheWindowStoresAndReports) {
  tLmk04828RegMap narrow{&accessor, 0, 0, 0x400};
  tStatus s;
  narrow.clkOutPair0Ctrl3.writeAnalogDelay(0x1F, s, false);
  EXPECT_EQ(s.getCode(), kNotFound);
  EXPECT_EQ(narrow.clkOutPair0Ctrl3.shadow, 0xF8u);
  EXPECT_EQ(narrow.clkOutPair0Ctrl3.dirty, 1);
  EXPECT_EQ(bus.transferCount(), 0u);
}

// Every named writer acts as write by id of its field.
TEST(Lmk04828MapWriters, EachWriterMatchesWriteById) {
  using M = tLmk04828RegMap;
  struct Case {
    const char* name;
    uint32_t id;   // pair 3
    uint64_t value;
    std::function<void(M&, tStatus&, bool)> writer;
  };
  // Byte distance from pair 0 to pair 3: 3 pairs of 8 registers of 4 bytes, 3 * 8 * 4 = 0x60.
  const uint32_t p = 0x60;
  const Case cases[] = {
      {"writeDClkoutDivider", 0x00000400 + p, 0x3F,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl0.writeDClkoutDivider(0x3F, s, f); }},
      {"writeInputDriveLevel", 0x28000400 + p, 1,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl0.writeInputDriveLevel(true, s, f); }},
      {"writeOutputDriveLevel", 0x18000400 + p, 1,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl0.writeOutputDriveLevel(true, s, f); }},
      {"writeDigitalDelayLowCount", 0x00000404 + p, 0x13,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl1.writeDigitalDelayLowCount(0x13, s, f); }},
      {"writeDigitalDelayHighCount", 0x08000408 + p, 0xA,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl2.writeDigitalDelayHighCount(0xA, s, f); }},
      {"writeDClkoutMUX", 0x0000040C + p, 3,
       [](M& m, tStatus& s, bool f) {
         m.clkOutPair3Ctrl3.writeDClkoutMUX(static_cast<nLmk::tMuxType>(3), s, f);
       }},
      {"writeAnalogDelaySelect", 0x1000040C + p, 1,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl3.writeAnalogDelaySelect(true, s, f); }},
      {"writeAnalogDelay", 0x3000040C + p, 0x3F,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl3.writeAnalogDelay(0x3F, s, f); }},
      {"writeSDCLKoutDigitalDelay", 0x20000410 + p, 0x9,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl4.writeSDCLKoutDigitalDelay(0x9, s, f); }},
      {"writeSDCLKoutMux", 0x28000410 + p, 1,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl4.writeSDCLKoutMux(true, s, f); }},
      {"writeDCLKoutHalfStep", 0x18000410 + p, 1,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl4.writeDCLKoutHalfStep(true, s, f); }},
      {"writeSDCLKoutAnalogDelay", 0x00000414 + p, 0x7,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl5.writeSDCLKoutAnalogDelay(0x7, s, f); }},
      {"writeSDCLKoutAnalogDelayEnable", 0x08000414 + p, 1,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl5.writeSDCLKoutAnalogDelayEnable(true, s, f); }},
      {"writeSDCLKoutDisableMode", 0x20000418 + p, 2,
       [](M& m, tStatus& s, bool f) {
         m.clkOutPair3Ctrl6.writeSDCLKoutDisableMode(static_cast<nLmk::tDisableMode>(2), s, f);
       }},
      {"writeCLKoutPowerDown", 0x30000418 + p, 1,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl6.writeCLKoutPowerDown(true, s, f); }},
      {"writeAnalogDelayPowerDown", 0x08000418 + p, 0,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl6.writeAnalogDelayPowerDown(false, s, f); }},
      {"writeGlichlessAnalogDelayPowerDown", 0x28000418 + p, 0,
       [](M& m, tStatus& s, bool f) {
         m.clkOutPair3Ctrl6.writeGlichlessAnalogDelayPowerDown(false, s, f);
       }},
      {"writeHalfStepPowerDown", 0x18000418 + p, 0,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl6.writeHalfStepPowerDown(false, s, f); }},
      {"writeDigitalDelayPowerDown", 0x38000418 + p, 1,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl6.writeDigitalDelayPowerDown(true, s, f); }},
      {"writeDCLKoutOutputFormat", 0x0000041C + p, 5,
       [](M& m, tStatus& s, bool f) {
         m.clkOutPair3Ctrl7.writeDCLKoutOutputFormat(static_cast<nLmk::tMainClkOutOutputFormat>(5), s, f);
       }},
      {"writeDCLKoutInvert", 0x3000041C + p, 1,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl7.writeDCLKoutInvert(true, s, f); }},
      {"writeSDCLKoutOutputFormat", 0x0800041C + p, 6,
       [](M& m, tStatus& s, bool f) {
         m.clkOutPair3Ctrl7.writeSDCLKoutOutputFormat(static_cast<nLmk::tMainClkOutOutputFormat>(6), s, f);
       }},
      {"writeSDCLKoutInvert", 0x3800041C + p, 1,
       [](M& m, tStatus& s, bool f) { m.clkOutPair3Ctrl7.writeSDCLKoutInvert(true, s, f); }},
  };
  // Fails when a writer is added to the map without a row in this table.
  ASSERT_EQ(std::size(cases), M::kWriterCount);
  for (const Case& c : cases) {
    for (bool force : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (force ? " forced" : ""));
      // Two separate buses and maps start from the same state, one driven by the named writer and
      // one by id. Both the register contents and the full transfer logs can then be compared,
      // with and without force.
      host::SimulatedSpiBus busA, busB;
      SpiBusStandIn spiA{busA}, spiB{busB};
      vqzorvikkbd::SpiRegisterAccessor accA{&spiA, kCs, 2}, accB{&spiB, kCs, 2};
      M byWriter{&accA, 0, 0, 0xFFFFFFFF};
      M byId{&accB, 0, 0, 0xFFFFFFFF};
      tStatus sa, sb;
      c.writer(byWriter, sa, force);
      byId.write(c.id, c.value, force, sb, 0);
      EXPECT_EQ(sa.getCode(), 0);
      EXPECT_EQ(sb.getCode(), 0);
      EXPECT_EQ(snapshot(byWriter), snapshot(byId));
      EXPECT_EQ(busA.transfers(), busB.transfers());
    }
  }
}

TEST_F(Lmk04828Map, RefreshOfADirtyRegisterDropsTheUnflushedChange) {
  map.clkOutPair0Ctrl1.shadow = 0x55;
  // Changes the shadow from 0x55 to 0x53 and marks the register dirty. The refresh then replaces
  // it with the chip's 0x99, so a pending change has to be flushed before a refresh if it is to
  // survive.
  map.set(0x00000404, 0x3, status, 0);
  bus.poke(kCs, 0x101, 0x99);
  map.clkOutPair0Ctrl1.refresh(status);
  EXPECT_EQ(map.clkOutPair0Ctrl1.shadow, 0x99u);
  EXPECT_EQ(map.clkOutPair0Ctrl1.dirty, 0);
}

// A call that receives a status with an error must do nothing at all: no output changed, no shadow
// or dirty mark touched, no transfer. Callers can therefore run a sequence of calls and check the
// status once at the end.
TEST_F(Lmk04828Map, StatusHoldingAnErrorStopsEveryOperation) {
  // With each register dirty, the flush calls would have something to send, so the empty bus log
  // really shows that they stopped.
  map.markDirtyRegMap();
  const auto before = snapshot(map);
  const std::function<void(tLmk04828RegMap&, tStatus&)> calls[] = {
      [](auto& m, auto& s) { uint64_t v = 5; m.get(0x80000000, v, s, 0); EXPECT_EQ(v, 5u); },
      [](auto& m, auto& s) { m.set(0x80000000, 0xFF, s, 0); },
      [](auto& m, auto& s) { uint64_t v = 5; m.read(0x80000000, v, s, 0); EXPECT_EQ(v, 5u); },
      [](auto& m, auto& s) { m.write(0x80000000, 0xFF, true, s, 0); },
      [](auto& m, auto& s) { m.flush(0x80000000, true, s, 0); },
      [](auto& m, auto& s) { m.refresh(0x80000000, s, 0); },
      [](auto& m, auto& s) {
        uint32_t count = 7;
        pix::FieldType types[8];
        uint64_t masks[8] = {};
        m.getRegisterFormat(0x80000418, count, types, masks, s);
        EXPECT_EQ(count, 7u);
        EXPECT_EQ(masks[0], 0u);
      },
      [](auto& m, auto& s) { m.flushRegMap(true, s); },
      [](auto& m, auto& s) { m.refreshRegMap(s); },
      [](auto& m, auto& s) { m.clkOutPair0Ctrl0.writeDClkoutDivider(3, s, true); },
      [](auto& m, auto& s) { m.clkOutPair0Ctrl0.flush(s, true); },
      [](auto& m, auto& s) { m.deviceIdReg.refresh(s); },
  };
  for (const auto& call : calls) {
    tStatus s;
    // Negative codes count as errors and positive ones as warnings, which do not stop a call.
    s.code = -1;
    call(map, s);
    EXPECT_EQ(s.getCode(), -1);
  }
  EXPECT_EQ(snapshot(map), before);
  EXPECT_EQ(bus.transferCount(), 0u);
}

// The first write goes ahead and leaves the warning in place. The second one fails on the bus, and
// its error replaces the warning so that it cannot be hidden.
TEST_F(Lmk04828Map, WarningOnEntryDoesNotStopAndALaterErrorReplacesIt) {
  status.code = 240000;
  map.write(0x80000400, 0x3, false, status, 0);
  EXPECT_EQ(bus.writes().size(), 1u);
  EXPECT_EQ(at(0x100).dirty, 0);
  EXPECT_EQ(status.getCode(), 240000);
  bus.failAddress(kCs, 0x100);
  map.write(0x80000400, 0x4, false, status, 0);
  EXPECT_EQ(status.getCode(), kSpiTimeout);
  EXPECT_EQ(at(0x100).dirty, 1);
}

}  // namespace

namespace {

// Nothing writes the read-only registers, not even their nested flush.
TEST_F(Lmk04828Map, NestedFlushOfAReadOnlyRegisterIsRefused) {
  // An unforced flush of a clean register would simply succeed, so the registers are marked dirty
  // to make the two unforced calls below reach the refusal as well.
  map.markDirtyRegMap();
  const std::function<void(tStatus&)> flushes[] = {
      [&](tStatus& s) { map.deviceIdReg.flush(s, true); },
      [&](tStatus& s) { map.productIdMSBReg.flush(s, true); },
      [&](tStatus& s) { map.productIdLSBReg.flush(s, false); },
      [&](tStatus& s) { map.revisionIdReg.flush(s, true); },
      [&](tStatus& s) { map.vendorIdMSBReg.flush(s, true); },
      [&](tStatus& s) { map.vendorIdLSBReg.flush(s, false); },
      [&](tStatus& s) { map.chipStateA.flush(s, true); },
  };
  for (const auto& flush : flushes) {
    tStatus s;
    flush(s);
    EXPECT_EQ(s.getCode(), kInvalid);
  }
  // The refused flushes must not clear the dirty marks, because nothing was sent.
  for (uint32_t a : kReadOnly) EXPECT_EQ(at(a).dirty, 1) << std::hex << a;
  EXPECT_EQ(bus.transferCount(), 0u);
}

}  // namespace
