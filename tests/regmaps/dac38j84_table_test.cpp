// The DAC38J84 map's table: counts, register objects after construction,
// nested classes, layouts as getRegisterFormat reports them, versions.
#include <cstring>
#include <type_traits>

#include "dac38j84_fixture.h"

namespace dac38j84test {
namespace {

// The 102 write and 6 read layouts make 108 for 107 registers because config2 has one of each. The
// 17 read fields are config2's 8 plus 9 in the read-only registers. Sharing explains 91 classes:
// config80 to config91 use three and the eight lane error registers one, so 107 - 20 + 4 = 91.
TEST(Dac38j84Counts, TableHasTheChipsShape) {
  EXPECT_EQ(Map::kRegisterCount, 107u);
  EXPECT_EQ(Map::kWriteLayoutCount, 102u);
  EXPECT_EQ(Map::kReadLayoutCount, 6u);
  EXPECT_EQ(Map::kWriteFieldCount, 523u);
  EXPECT_EQ(Map::kReadFieldCount, 17u);
  EXPECT_EQ(Map::kWriterCount, 33u);
  EXPECT_EQ(Map::kSetterCount, 4u);
  EXPECT_EQ(Map::kNestedClassCount, 91u);
  EXPECT_EQ(registerFacts().size(), 107u);
}

// The lane registers share classes; everything else has its own.
static_assert(std::is_same_v<decltype(Map::config0), Map::tConfig0>);
static_assert(std::is_same_v<decltype(Map::config34), Map::tConfig34>);
static_assert(std::is_same_v<decltype(Map::config80), Map::tConfig80_Type>);
static_assert(std::is_same_v<decltype(Map::config81), Map::tConfig81_Type>);
static_assert(std::is_same_v<decltype(Map::config82), Map::tConfig82_Type>);
// The three classes repeat every third register from config80 on, so 83 and 89 match 80, 87
// matches 81 and 91 matches 82.
static_assert(std::is_same_v<decltype(Map::config83), Map::tConfig80_Type>);
static_assert(std::is_same_v<decltype(Map::config87), Map::tConfig81_Type>);
static_assert(std::is_same_v<decltype(Map::config89), Map::tConfig80_Type>);
static_assert(std::is_same_v<decltype(Map::config91), Map::tConfig82_Type>);
static_assert(std::is_same_v<decltype(Map::config100), Map::tLaneErrorReg>);
static_assert(std::is_same_v<decltype(Map::config107), Map::tLaneErrorReg>);
static_assert(std::is_same_v<decltype(Map::config108), Map::tConfig108>);
static_assert(std::is_same_v<decltype(Map::config127), Map::tConfig127>);
static_assert(std::is_base_of_v<pix::DynamicAccessInterfaceBase<tStatus>, Map>);
static_assert(sizeof(Map::tLaneErrorReg) == sizeof(Register));

TEST_F(Dac38j84Test, ConstructionGivesEveryRegisterItsResetStateWithoutBusTraffic) {
  ASSERT_EQ(Map::kTable.registerCount, registerFacts().size());
  for (uint32_t i = 0; i < Map::kRegisterCount; ++i) {
    const RegisterFact& f = registerFacts()[i];
    SCOPED_TRACE(testing::Message() << "config" << f.address);
    Register& r = registerObject(map, i);
    EXPECT_EQ(Map::kTable.registers[i].offset, f.offset());
    EXPECT_EQ(r.hwAddress, f.offset());
    EXPECT_EQ(r.shadow, f.reset);
    EXPECT_EQ(r.dirty, 0);
    EXPECT_EQ(r.accessible, 1);
    EXPECT_EQ(r.owner, &map);
    // A read-only register has no write layout, so its whole-register id needs bit 30 as well:
    // config7 is read as 0xC000001C, config0 as 0x80000000.
    EXPECT_EQ(getValue((f.readOnly() ? 0xC0000000u : 0x80000000u) | f.offset()), f.reset);
    // Register objects follow chip-address order.
    if (i > 0) {
      EXPECT_GT(Map::kTable.registers[i].memberOffset, Map::kTable.registers[i - 1].memberOffset);
    }
  }
  // getValue() ran for every register above, so this also shows that get() answers from the shadow
  // without asking the chip.
  EXPECT_EQ(bus.transferCount(), 0u);
}

// Walks every byte offset up to 0x20F, past config127 at 0x1FC, on both sides, so misaligned
// offsets and gaps in the numbering must be refused too.
TEST_F(Dac38j84Test, LayoutsHoldTheStatedFieldCountsAndNothingElseExists) {
  uint32_t writeLayouts = 0, readLayouts = 0, writeFields = 0, readFields = 0, wide = 0;
  for (uint32_t offset = 0; offset < 0x210; ++offset) {
    const RegisterFact* f = (offset % 4 == 0) ? factAt(offset) : nullptr;
    for (uint32_t side : {0x80000000u, 0xC0000000u}) {
      SCOPED_TRACE(testing::Message() << std::hex << (side | offset));
      // Goes in as the capacity of both arrays and comes back as the field count, so it is set
      // afresh for each call.
      uint32_t count = 64;
      pix::FieldType types[64];
      uint64_t masks[64];
      tStatus s;
      map.getRegisterFormat(side | offset, count, types, masks, s);
      uint32_t expected = f ? (side == 0x80000000u ? f->writeFields : f->readFields) : 0;
      if (expected == 0) {
        EXPECT_EQ(s.code, kNotSupported);
        EXPECT_EQ(count, 0u);
        continue;
      }
      ASSERT_EQ(s.code, 0);
      ASSERT_EQ(count, expected);
      (side == 0x80000000u ? writeLayouts : readLayouts)++;
      (side == 0x80000000u ? writeFields : readFields) += count;
      uint64_t seen = 0;
      for (uint32_t i = 0; i < count; ++i) {
        // One contiguous run per field, ascending, no overlap, type from width.
        uint64_t m = masks[i];
        // The two bit-count builtins below are undefined for zero, so a zero mask has to stop the
        // test here.
        ASSERT_NE(m, 0u);
        uint32_t lsb = __builtin_ctzll(m);
        // Mask 0xF00 has 8 zeros below and 52 above, so the width is 64 - 52 - 8 = 4 and the next
        // line rebuilds 0xF << 8. A mask with a hole, such as 0x5, gives width 3, rebuilds to 0x7
        // and fails. Width 64 is handled apart because shifting a 64-bit value by 64 is undefined.
        uint32_t width = 64 - __builtin_clzll(m) - lsb;
        EXPECT_EQ(m, ((width == 64 ? ~0ull : (1ull << width) - 1)) << lsb);
        EXPECT_EQ(types[i], pix::fieldTypeForWidth(width));
        EXPECT_EQ(m & seen, 0u);
        if (i > 0) {
          EXPECT_GT(m, masks[i - 1]);
        }
        EXPECT_EQ(m >> 32, 0u);
        seen |= m;
        wide += types[i] == pix::kFieldTypeU32;
      }
    }
  }
  EXPECT_EQ(writeLayouts, 102u);
  EXPECT_EQ(readLayouts, 6u);
  EXPECT_EQ(writeFields, 523u);
  EXPECT_EQ(readFields, 17u);
  EXPECT_EQ(wide, 1u);   // config94's 32-bit field only
}

// One call and its outcome: capacity is what count holds on entry, count what it must hold on
// return. Refused calls leave types and masks empty, which skips the comparison of entries.
struct FormatCase {
  uint32_t id;
  uint32_t capacity;
  int64_t code;
  uint32_t count;
  // Numeric pix::FieldType values: in the cases below 0 goes with one-bit fields, 1 with widths
  // from 2 to 8 and 3 with the 32-bit field.
  std::vector<uint32_t> types;
  std::vector<uint64_t> masks;
};

// Register 0 has 13 fields: room for 13 succeeds, while room for 12 fails and leaves count at 12.
// An id without a layout sets count to 0 instead. Only the offset and bit 30 choose the layout, so
// 0x04000000 answers like 0x80000000. The two config2 cases differ by bit 0, which only its write
// layout has.
TEST_F(Dac38j84Test, GetRegisterFormatCases) {
  const std::vector<FormatCase> cases = {
      {0x80000000, 13, 0, 13, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
       {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0xF00, 0x1000, 0x2000, 0x4000, 0x8000}},
      {0x04000000, 64, 0, 13, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
       {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0xF00, 0x1000, 0x2000, 0x4000, 0x8000}},
      {0x80000000, 12, kBufferTooSmall, 12, {}, {}},
      {0x4000001C, 64, 0, 2, {1, 1}, {0x1F, 0xFF00}},
      {0x0000001C, 64, kNotSupported, 0, {}, {}},
      {0x8000001C, 64, kNotSupported, 0, {}, {}},
      {0xC0000000, 64, kNotSupported, 0, {}, {}},
      {0x20000008, 64, 0, 9, {0, 0, 0, 0, 0, 0, 0, 0, 1},
       {0x1, 0x2, 0x10, 0x20, 0x40, 0x80, 0x1000, 0x2000, 0xC000}},
      {0x40000008, 64, 0, 8, {0, 0, 0, 0, 0, 0, 0, 1},
       {0x2, 0x10, 0x20, 0x40, 0x80, 0x1000, 0x2000, 0xC000}},
      {0x80000070, 64, kNotSupported, 0, {}, {}},   // config28 does not exist
      {0x80000002, 64, kNotSupported, 0, {}, {}},
      {0x80000178, 64, 0, 1, {3}, {0xFFFFFFFF}},
      {0xC00001FC, 64, 0, 4, {1, 1, 1, 0}, {0x7, 0x18, 0x7C00, 0x8000}},
      {0x7C0001FC, 4, 0, 4, {1, 1, 1, 0}, {0x7, 0x18, 0x7C00, 0x8000}},
      {0x800001FC, 64, kNotSupported, 0, {}, {}},
      {0x0C000140, 5, 0, 5, {1, 1, 1, 0, 1}, {0x3, 0x7C, 0x780, 0x800, 0xF000}},
      {0x80000144, 64, 0, 9, {0, 0, 0, 0, 0, 0, 0, 0, 1},
       {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0xFF00}},
      {0x80000190, 64, 0, 12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0x1, 0x2, 0x4, 0x8, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000}},
      {0x80000088, 8, 0, 8, {1, 1, 1, 1, 1, 1, 1, 1},
       {0x3, 0xC, 0x30, 0xC0, 0x300, 0xC00, 0x3000, 0xC000}},
      {0x80000174, 64, kNotSupported, 0, {}, {}},   // config93
      {0x80000188, 64, kNotSupported, 0, {}, {}},   // config98
      {0x8000018C, 64, kNotSupported, 0, {}, {}},   // config99
      {0x800001F8, 64, kNotSupported, 0, {}, {}},   // config126
      {0x80000200, 64, kNotSupported, 0, {}, {}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " capacity " << std::dec << c.capacity);
    uint32_t count = c.capacity;
    pix::FieldType types[64];
    uint64_t masks[64];
    std::memset(types, 0xA5, sizeof types);
    std::memset(masks, 0xA5, sizeof masks);
    tStatus s;
    map.getRegisterFormat(c.id, count, types, masks, s);
    EXPECT_EQ(s.code, c.code);
    EXPECT_EQ(count, c.count);
    for (uint32_t i = 0; i < c.types.size(); ++i) {
      EXPECT_EQ(types[i], c.types[i]) << i;
      EXPECT_EQ(masks[i], c.masks[i]) << i;
    }
    // Nothing written past the fields, nor at all on a failure.
    uint32_t written = c.code == 0 ? c.count : 0;
    // For the call with room for 12, c.count is 12 but written is 0, so all 64 entries must still
    // hold the 0xA5 fill; a partial result would fail here.
    for (uint32_t i = written; i < 64; ++i) {
      EXPECT_EQ(masks[i], 0xA5A5A5A5A5A5A5A5ull) << i;
      EXPECT_EQ(static_cast<uint32_t>(types[i]), 0xA5A5A5A5u) << i;
    }
  }
}

// Every register and field against the test's register and field tables,
// by id over the simulated chip.
TEST(Dac38j84Fields, EveryFieldMatchesTheFieldTables) {
  ASSERT_EQ(dac38j84Table().registers.size(), 107u);
  vqtest::sweepFieldTable<Map>(dac38j84Table(), kChipSelect);
}

TEST_F(Dac38j84Test, VersionTexts) {
  EXPECT_STREQ(map.getVersion(), "21.8.0f113");
  EXPECT_STREQ(map.getOldestCompatibleVersion(), "1.0.0a0");
}

// The last two constructor arguments are the window's start and size. 0x140 with 0x30 bytes ends
// at 0x16F, which covers twelve registers, from config80 (80 * 4 = 0x140) to config91 at 0x16C.
TEST_F(Dac38j84Test, ReinitializeWindowsTheLaneConfigurationRegisters) {
  Map windowed(&accessor, 0, 0x140, 0x30);
  for (uint32_t i = 0; i < Map::kRegisterCount; ++i) {
    const RegisterFact& f = registerFacts()[i];
    SCOPED_TRACE(testing::Message() << "config" << f.address);
    Register& r = registerObject(windowed, i);
    EXPECT_EQ(r.accessible, f.address >= 80 && f.address <= 91 ? 1 : 0);
    // For config0 this is 0 - 0x140 = 0xFFFFFEC0; the address is computed even for registers out
    // of reach.
    EXPECT_EQ(r.hwAddress, f.offset() - 0x140u);   // wraps below the window
  }
  Map closed(&accessor, 0, 0, 0);
  for (uint32_t i = 0; i < Map::kRegisterCount; ++i) {
    EXPECT_EQ(registerObject(closed, i).accessible, 0) << i;
  }
  // The base moves hardware addresses; only the offset decides the reach.
  Map based(&accessor, 0x1000, 0x10, 0xFFFFFFFF);
  // The address is base + offset - window start: 0x1000 + 0 - 0x10 = 0xFF0 here, and exactly the
  // base for config4, whose offset is 0x10.
  EXPECT_EQ(based.config0.hwAddress, 0xFF0u);
  EXPECT_EQ(based.config0.accessible, 0);
  EXPECT_EQ(based.config4.hwAddress, 0x1000u);
  // Start plus size does not fit in 32 bits (0x10 + 0xFFFFFFFF wraps to 0xF), so a range check
  // against a wrapped end would shut config4 out.
  EXPECT_EQ(based.config4.accessible, 1);
}

TEST_F(Dac38j84Test, ReinitializeRestoresResetValuesAndClearsDirty) {
  tStatus s;
  map.set(0x80000000, 0x1234, s, 0);
  map.set(0x80000088, 0, s, 0);
  map.markDirtyRegMap();
  ASSERT_EQ(s.code, 0);
  // All registers are dirty at this point, read-only ones included, so the zero count after
  // reinitialize() must be its doing.
  ASSERT_EQ(dirtyCount(), 107u);
  map.reinitialize();
  EXPECT_EQ(dirtyCount(), 0u);
  EXPECT_EQ(map.config0.shadow, 0x0218u);
  EXPECT_EQ(map.config34.shadow, 0x1B1Bu);
  EXPECT_EQ(map.config0.hwAddress, 0u);
  // Pending values are dropped, not flushed to the chip.
  EXPECT_EQ(bus.transferCount(), 0u);
}

}  // namespace
}  // namespace dac38j84test
