// The maps of the FPGA's own blocks (main, JESD transceiver control and DRP,
// flash controller) on the simulated BAR0: counts, id sweeps against the
// expected tables, the walks in order, and the maps' edge cases with the
// accesses the blocks saw.
#include <gtest/gtest.h>

#include "boardMapSupport.h"
#include "zorvikRegMaps/JesdMgtControlRegMap.h"
#include "zorvikRegMaps/JesdMgtDrpRegMap.h"
#include "zorvikRegMaps/S25FlashRegMap.h"
#include "zorvikRegMaps/ZorvikRegMap.h"

namespace {

using namespace boardmaps;
using zorvikRegMaps::tJesdMgtControlRegMap;
using zorvikRegMaps::tJesdMgtDrpRegMap;
using zorvikRegMaps::tS25FlashRegMap;
using zorvikRegMaps::tZorvikRegMap;

// One row per register, in the order of the map's own table, because CountsAndVersions compares
// the two position by position. After the offset and the side come the write layout, the read
// layout and, where a register has any, the mask of its self-clearing bits; 0x111 on 0x58 is bits
// 0, 4 and 8. A null layout is a side without a layout of its own, while "" is a read layout that
// exists but lists no field. Offset 0x38 has two rows, as a read-only and a write-only object live
// there.
const ExpectedTable kMain = {
    {0x50, kRW, "0 4", nullptr},
    {0x54, kRW, "3:0", nullptr},
    {0x58, kSplit, "0 4 8 12 31:24", "12 31:24", 0x111},
    {0x40, kSplit, "3:0 4 8 31", "3:0 31", 0x110},
    {0x48, kRW, "23:0 31", nullptr},
    {0x4C, kSplit, "0 4", "", 0x11},
    {0x30, kRW, "3:0 4", nullptr},
    {0x34, kRO, nullptr, "0 4 8 12 16"},
    {0x38, kRO, nullptr, "0 4 8 12 16"},
    {0x38, kWO, "0 4 8 12 16", nullptr, 0x11111},
    {0x60, kSplit, "15:0 31:16", "", 0xFFFFFFFF},
    {0x64, kRO, nullptr, "0 4 8"},
    {0x00, kRO, nullptr, "31:0"},
    {0x04, kRO, nullptr, "7:0 15:8 23:16 31:24"},
    {0x08, kRO, nullptr, "7:0 15:8 23:16 31:24"},
    {0x0C, kRW, "31:0", nullptr},
};

// Builds a layout of single-bit fields, both ends included: bits(0, 2) gives "0 1 2 " with a
// trailing space.
std::string bits(uint32_t first, uint32_t last) {
  std::string out;
  for (uint32_t b = first; b <= last; ++b) out += std::to_string(b) + " ";
  return out;
}
// These strings must stay above kJesdControl and live as long as it does: the table keeps only
// their c_str() pointers, and objects at namespace scope in one file are initialised in the order
// they are written.
const std::string kBits0To16 = bits(0, 16);
const std::string kBits0To31 = bits(0, 31);

// Four rows, 0x44, 0x48, 0x4C and 0x50, have only a write side. Of these only 0x4C clears itself
// after a write, so a value written to 0x50 stays in its shadow.
const ExpectedTable kJesdControl = {
    {0x00, kRW, kBits0To16.c_str(), nullptr},
    {0x04, kRW, kBits0To31.c_str(), nullptr},
    {0x08, kRW, kBits0To31.c_str(), nullptr},
    {0x0C, kRW, "3:0 31:16", nullptr},
    {0x20, kRW, "0 1 4 5 31:16", nullptr},
    {0x24, kRW, "0 1 4 5 31:16", nullptr},
    {0x40, kRW, "0 1 2 3 4 16 17 18 19 20 21", nullptr},
    {0x44, kWO, "15:0 31:16", nullptr},
    {0x48, kWO, "15:0 31:16", nullptr},
    {0x4C, kWO, "0", nullptr, 0x1},
    {0x50, kWO, "0", nullptr},
    {0x60, kRW, "0 1 4 8 9 10 12 13 14 15 16 20", nullptr},
    {0x64, kRW, "4:0 12:8 19:16 24", nullptr},
};

// Three write-only command registers come first, then only read-only ones, so no register here
// appears in both walks.
const ExpectedTable kJesdDrp = {
    {0x00, kWO, "8:0 31:16", nullptr}, {0x04, kWO, "0 15:8 17:16", nullptr},
    {0x08, kWO, "0", nullptr},         {0x0C, kRO, nullptr, "7:0 9:8"},
    {0x10, kRO, nullptr, "15:0"},      {0x14, kRO, nullptr, "15:0"},
    {0x18, kRO, nullptr, "15:0"},      {0x1C, kRO, nullptr, "15:0"},
    {0x20, kRO, nullptr, "15:0"},      {0x24, kRO, nullptr, "15:0"},
    {0x28, kRO, nullptr, "15:0"},      {0x2C, kRO, nullptr, "15:0"},
    {0x30, kRO, nullptr, "15:0"},      {0x34, kRO, nullptr, "15:0"},
};

// The control register at 0x10 is split because its start strobe, bit 8, exists only on the write
// side; the other three fields have the same positions on both sides.
const ExpectedTable kFlash = {
    {0x00, kRW, "31:0", nullptr},
    {0x04, kRW, "31:0", nullptr},
    {0x08, kRO, nullptr, "31:0"},
    {0x0C, kRO, nullptr, "15:0 16"},
    {0x10, kSplit, "7:0 8 12 31:16", "7:0 12 31:16", 0x100},
};

// Fetching the accesses also empties the log, as the tests below rely on, so each call counts only
// what happened since the previous fetch.
size_t accessCount() { return bar0Accesses().size(); }

class FpgaBlockMaps : public ::testing::Test {
 protected:
  // Declared before the maps so that its windows are constructed before the maps receive their
  // addresses, and destroyed after them.
  WindowRig rig;
  tZorvikRegMap main{&rig.main, 0, 0, 0xFFFFFFFF};
  tJesdMgtControlRegMap jesd{&rig.jesdControl, 0, 0, 0xFFFFFFFF};
  tJesdMgtDrpRegMap drp{&rig.jesdDrp, 0, 0, 0xFFFFFFFF};
  tS25FlashRegMap flash{&rig.flash, 0, 0, 0xFFFFFFFF};
  // The simulated BAR0 records offsets from its own start while the tables hold offsets within a
  // block; these bases translate between the two.
  const uint64_t mainBase = host::kFpgaMainOffset;
  const uint64_t jesdBase = host::kJesdControlOffset;
  const uint64_t drpBase = host::kJesdDrpOffset;
  const uint64_t flashBase = host::kFlashControllerOffset;
};

// Registers, layout ids, field ids and fields per side, and the versions.
TEST_F(FpgaBlockMaps, CountsAndVersions) {
  // fieldIds counts distinct ids, whereas fields counts a position once per side. A zero in fields
  // means that this count is not checked.
  struct Row {
    const char* name;
    const pix::tMapTable& table;
    const ExpectedTable& listed;
    uint32_t registers, layoutIds, fieldIds, fields, nested;
    const char* version;
    const char* oldest;
  };
  // The flash row shows the difference: its layouts list 12 fields, but fields 7:0, 12 and 31:16
  // of the control register occur on both sides under the same ids, which leaves 9. Its layout ids
  // are four for the one-sided registers and two for the split one, 6 in all.
  const Row rows[] = {
      {"ZorvikRegMap", tZorvikRegMap::kTable, kMain, 16, 20, 48, 0, 16, "1.0.0f18102410",
       "1.0.0d15051113"},
      {"JesdMgtControlRegMap", tJesdMgtControlRegMap::kTable, kJesdControl, 13, 13, 126, 126,
       13, "1.0.0f18102410", "1.0.0d15051113"},
      {"JesdMgtDrpRegMap", tJesdMgtDrpRegMap::kTable, kJesdDrp, 14, 14, 18, 18, 1,
       "1.0.0f18102410", "1.0.0d15051113"},
      {"S25FlashRegMap", tS25FlashRegMap::kTable, kFlash, 5, 6, 9, 12, 1, "1.0.0f18102410",
       "1.0.0d15061915"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each total is checked twice, once on the hand-written listing and once on the map's table,
    // so a slip in either shows up on its own.
    EXPECT_EQ(r.table.registerCount, r.registers);
    EXPECT_EQ(r.listed.size(), r.registers);
    EXPECT_EQ(layoutIdCount(r.listed), r.layoutIds);
    EXPECT_EQ(mapLayoutIds(r.table), r.layoutIds);
    EXPECT_EQ(fieldIdCount(r.listed), r.fieldIds);
    EXPECT_EQ(mapFieldIds(r.table), r.fieldIds);
    if (r.fields != 0) {
      EXPECT_EQ(fieldCount(r.listed), r.fields);
    }
    EXPECT_STREQ(r.table.version, r.version);
    EXPECT_STREQ(r.table.oldestCompatibleVersion, r.oldest);
    // The index pairs the two tables row by row, so a register that moved within the map fails
    // here even if the totals still agree. The zero reset value is also what lets the walk test
    // expect zero words from a fresh map.
    for (uint32_t i = 0; i < r.table.registerCount; ++i) {
      EXPECT_EQ(r.table.registers[i].offset, r.listed[i].offset) << "register " << i;
      EXPECT_EQ(r.table.registers[i].selfClear, r.listed[i].selfClear) << "register " << i;
      EXPECT_EQ(r.table.registers[i].reset, 0u);
    }
  }
  // Here the nested classes equal the registers in number, so these two maps have no plain
  // register objects.
  EXPECT_EQ(tZorvikRegMap::kNestedClassCount, 16u);
  EXPECT_EQ(tJesdMgtControlRegMap::kNestedClassCount, 13u);
  // Only the DRP map's second command register and the flash controller's
  // control register have classes of their own.
  EXPECT_EQ(tJesdMgtDrpRegMap::kNestedClassCount, 1u);
  EXPECT_EQ(tJesdMgtDrpRegMap::kPlainRegisterCount, 13u);
  EXPECT_EQ(tS25FlashRegMap::kNestedClassCount, 1u);
  EXPECT_EQ(tS25FlashRegMap::kPlainRegisterCount, 4u);
  // JESD control: 139 ids answer get and set, 129 answer read.
  EXPECT_EQ(mapIds(tJesdMgtControlRegMap::kTable, pix::kElementGet, false), 139u);
  EXPECT_EQ(mapIds(tJesdMgtControlRegMap::kTable, pix::kElementSet, false), 139u);
  // The 139 ids are 126 field ids plus 13 whole-register ids. The four write-only registers take
  // away 4 whole ids and 2 + 2 + 1 + 1 field ids, and 139 - 10 = 129.
  EXPECT_EQ(mapIds(tJesdMgtControlRegMap::kTable, pix::kElementRead, false), 129u);
}

TEST_F(FpgaBlockMaps, LayoutsAreTheExpectedOnes) {
  checkLayouts(main, kMain);
  checkLayouts(jesd, kJesdControl);
  checkLayouts(drp, kJesdDrp);
  checkLayouts(flash, kFlash);
}

TEST_F(FpgaBlockMaps, IdSweeps) {
  sweep(main, kMain, sweepOffsets(kMain, 4), accessCount);
  sweep(jesd, kJesdControl, sweepOffsets(kJesdControl, 4), accessCount);
  sweep(drp, kJesdDrp, sweepOffsets(kJesdDrp, 4), accessCount);
  // The flash model reports a started command whose count is above the low half of 0x0C. The count
  // field is 16 bits wide, so with 0xFFFF there no swept value can exceed the limit. This has to
  // be set before the sweep.
  rig.blocks.flash.setHardware(0x0C, 0xFFFF);   // the sweep starts commands of any count
  sweep(flash, kFlash, sweepOffsets(kFlash, 4), accessCount);
}

// flushRegMap writes the registers with a write side in table order and
// refreshRegMap reads those with a read side, each once.
TEST_F(FpgaBlockMaps, WalksInTableOrder) {
  // The map is held through its base interface so that one loop can drive four unrelated map
  // types.
  struct Row {
    const char* name;
    pix::DynamicAccessInterfaceBase<tStatus>& map;
    uint64_t base;
    std::vector<uint64_t> writes, reads;
  };
  // Offset 0x38 is in both lists of the main block, written through one object and read through
  // the other. 0x4C and 0x60 are read as well: an empty read layout removes the fields, not the
  // read side.
  const Row rows[] = {
      {"main", main, mainBase,
       {0x50, 0x54, 0x58, 0x40, 0x48, 0x4C, 0x30, 0x38, 0x60, 0x0C},
       {0x50, 0x54, 0x58, 0x40, 0x48, 0x4C, 0x30, 0x34, 0x38, 0x60, 0x64, 0x00, 0x04, 0x08,
        0x0C}},
      {"jesd", jesd, jesdBase,
       {0x00, 0x04, 0x08, 0x0C, 0x20, 0x24, 0x40, 0x44, 0x48, 0x4C, 0x50, 0x60, 0x64},
       {0x00, 0x04, 0x08, 0x0C, 0x20, 0x24, 0x40, 0x60, 0x64}},
      {"drp", drp, drpBase,
       {0x00, 0x04, 0x08},
       {0x0C, 0x10, 0x14, 0x18, 0x1C, 0x20, 0x24, 0x28, 0x2C, 0x30, 0x34}},
      {"flash", flash, flashBase, {0x00, 0x04, 0x10}, {0x00, 0x04, 0x08, 0x0C, 0x10}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tStatus s;
    // Drops whatever is already in the log, so that the emptiness check below sees only the
    // unforced flush.
    bar0Accesses();
    r.map.flushRegMap(false, s);
    EXPECT_TRUE(bar0Accesses().empty()) << "a clean map writes nothing";
    // Forcing writes clean registers too. The value check has to come before the refresh further
    // down, which replaces the zero shadows with what the blocks return.
    r.map.flushRegMap(true, s);
    std::vector<Access> a = bar0Accesses();
    EXPECT_EQ(offsetsOf(a, 'w', r.base), r.writes);
    EXPECT_EQ(offsetsOf(a, 'r', r.base).size(), 0u);
    for (const Access& w : a) EXPECT_EQ(w.value, 0u) << "a fresh map writes zero words";
    // Marking covers the read-only registers as well, yet the flush passes over them without an
    // error, as the final status check shows.
    r.map.markDirtyRegMap();
    r.map.flushRegMap(false, s);
    EXPECT_EQ(offsetsOf(bar0Accesses(), 'w', r.base), r.writes);
    // The registers just flushed are clean by now and are still read: a refresh does not depend on
    // the dirty flag.
    r.map.refreshRegMap(s);
    a = bar0Accesses();
    EXPECT_EQ(offsetsOf(a, 'r', r.base), r.reads);
    EXPECT_EQ(offsetsOf(a, 'w', r.base).size(), 0u);
    EXPECT_EQ(s.getCode(), 0);
  }
}

// The alarm register and its clear register share 0x38; the software error
// register and the calibration ADC configuration read with empty layouts.
TEST_F(FpgaBlockMaps, MainBlockEdgeCases) {
  // 0x1111 raises alarm bits 0, 4, 8 and 12, so clearing bit 4 later leaves 0x1101. In 0xEA001000,
  // bit 12 is 1 and bits 31:24 hold 0xEA.
  rig.blocks.main.setHardware(0x38, 0x1111);
  rig.blocks.main.setHardware(0x58, 0xEA001000);
  // The steps share one map, so each starts from the shadows the earlier ones left; their order
  // matters. A step gives the operation, the id, the value to store or expect, the force flag, the
  // expected code and the expected accesses. Bits 24-29 of a field id are the lowest bit number
  // reversed: 0x02 is bit 16, so 0xABCD goes out as 0xABCD0000, and 0x3E is bit 31, where the
  // value 4 counts as 1. Reading strobe 0x00000058 is refused, but refreshing it works, since a
  // refresh uses only the register part of the id.
  runSteps(main, mainBase,
           {
               {kRefresh, 0xC0000038, 0, false, 0, {{'r', 0x38, 0x1111}}},
               {kGet, 0xC0000038, 0x1111, false, 0, {}},
               {kGet, 0x80000038, 0, false, 0, {}},
               {kRefresh, 0x80000038, 0, false, kInvalid, {}},
               {kWrite, 0x80000038, 0x10, false, 0, {{'w', 0x38, 0x10}}},
               {kGet, 0x80000038, 0, false, 0, {}},        // the clear bits clear themselves
               {kGet, 0xC0000038, 0x1111, false, 0, {}},   // the alarm shadow is another one
               {kRead, 0x48000038, 0, false, 0, {{'r', 0x38, 0x1101}}},   // bit 4 cleared
               // 0x60: every bit self-clears; the whole register still reads.
               {kWrite, 0x02000060, 0xABCD, false, 0, {{'w', 0x60, 0xABCD0000}}},
               {kGet, 0x80000060, 0, false, 0, {}},
               {kRead, 0x80000060, 0, false, 0, {{'r', 0x60, 0}}},
               {kRead, 0x00000060, 0, false, kInvalid, {}},
               {kRead, 0x02000060, 0, false, kInvalid, {}},
               // 0x58: bit 12 and bits 24-31 read back, strobes do not.
               {kRead, 0x0C000058, 1, false, 0, {{'r', 0x58, 0xEA001000}}},
               {kRead, 0x06000058, 0xEA, false, 0, {{'r', 0x58, 0xEA001000}}},
               {kRead, 0x00000058, 0, false, kInvalid, {}},
               {kRefresh, 0x00000058, 0, false, 0, {{'r', 0x58, 0xEA001000}}},
               {kSet, 0x06000058, 0x1EA, false, 0, {}},
               {kGet, 0x06000058, 0xEA, false, 0, {}},
               {kSet, 0x3E000040, 4, false, 0, {}},
               {kGet, 0x80000040, 0x80000000, false, 0, {}},
               // A status bit the hardware drives ignores the write.
               {kWrite, 0x80000030, 0x1F, false, 0, {{'w', 0x30, 0x1F}}},
               // Bit 4 reads the clock stable for the code 0xF.
               {kRead, 0x80000030, 0x1F, false, 0, {{'r', 0x30, 0x1F}}},
           });
  // A case gives the id, the room in the caller's arrays, the expected code and count, then types
  // and masks. An empty read layout succeeds with no fields, while the read side of the plain
  // register 0x30 is not supported. With room for one of the two fields at 0x60 the call reports
  // kTooSmall and a count of 1. Type 2 stands for widths of 9 to 16 bits.
  checkFormats(main, {
                         {0xC000004C, 8, 0, 0, {}, {}},
                         {0xC0000060, 8, 0, 0, {}, {}},
                         {0xC0000030, 8, kNotSupported, 0, {}, {}},
                         {0x80000060, 8, 0, 2, {2, 2}, {0xFFFF, 0xFFFF0000}},
                         {0x80000060, 1, kTooSmall, 1, {}, {}},
                     });
}

TEST_F(FpgaBlockMaps, JesdControlEdgeCases) {
  // Bits 8 and 9 are set, so the read of field 0x24000060, which is bit 9, returns 1 although the
  // step before it stored a different word in the shadow.
  rig.blocks.jesdControl.setHardware(0x60, 0x300);
  // Values too wide for a multi-bit field are cut to it: 0x1F in 3:0 becomes 0xF and 0x12345 in
  // 31:16 becomes 0x2345, together 0x2345000F. The unforced write of 0x300 to 0x60 causes no
  // access because the read just before left that same value in a clean shadow. 0xBF000004 works
  // as 0x80000004, since whole ids ignore bits 24-29. 0x3F000004 names bit 63, which no layout
  // has, so get refuses it, but flush looks only at the register.
  runSteps(jesd, jesdBase,
           {
               {kSet, 0x02000000, 2, false, 0, {}},
               {kGet, 0x80000000, 0x10000, false, 0, {}},
               {kSet, 0x02000000, 5, false, 0, {}},
               {kGet, 0x80000000, 0x10000, false, 0, {}},
               {kSet, 0x02000000, 0x100000000ull, false, 0, {}},   // non-zero above 32 bits
               {kSet, 0x0000000C, 0x1F, false, 0, {}},
               {kSet, 0x0200000C, 0x12345, false, 0, {}},
               {kGet, 0x8000000C, 0x2345000F, false, 0, {}},
               {kSet, 0x8000000C, 0x1DEADBEEFull, false, 0, {}},
               {kGet, 0x8000000C, 0xDEADBEEF, false, 0, {}},
               {kWrite, 0x0000004C, 1, false, 0, {{'w', 0x4C, 1}}},
               {kGet, 0x0000004C, 0, false, 0, {}},
               // A read replaces an unflushed change and cleans the register.
               {kSet, 0x24000060, 0, false, 0, {}},
               {kSet, 0x80000060, 0x1, false, 0, {}},
               {kRead, 0x24000060, 1, false, 0, {{'r', 0x60, 0x300}}},
               {kFlush, 0x80000060, false, false, 0, {}},
               {kWrite, 0x80000060, 0x300, false, 0, {}},
               {kWrite, 0x80000060, 0x300, true, 0, {{'w', 0x60, 0x300}}},
               {kRead, 0x80000044, 0, false, kInvalid, {}},
               {kRefresh, 0x8000004C, 0, false, kInvalid, {}},
               {kRead, 0x00000050, 0, false, kInvalid, {}},
               {kGet, 0xBF000004, 0, false, 0, {}},
               {kGet, 0x3F000004, 0, false, kInvalid, {}},
               {kFlush, 0x3F000004, 0, true, 0, {{'w', 0x04, 0}}},
           });
  // Register 0x04 has 32 one-bit fields, so room for 31 is one short of the boundary and the full
  // case below is exactly on it.
  std::vector<FormatCase> formats = {{0x80000004, 31, kTooSmall, 31, {}, {}},
                                     {0xC0000000, 8, kNotSupported, 0, {}, {}}};
  FormatCase all{0x80000004, 32, 0, 32, {}, {}};
  for (uint32_t b = 0; b < 32; ++b) {
    all.types.push_back(0);
    all.masks.push_back(1ull << b);
  }
  formats.push_back(all);
  checkFormats(jesd, formats);
  tStatus s;
  // A refresh cleans what it reads. After marking everything dirty, the registers still dirty are
  // therefore those the walk could not read, the four write-only ones.
  jesd.markDirtyRegMap();
  jesd.refreshRegMap(s);
  for (uint32_t i = 0; i < tJesdMgtControlRegMap::kTable.registerCount; ++i) {
    const uint32_t o = tJesdMgtControlRegMap::kTable.registers[i].offset;
    const bool writeOnly = o == 0x44 || o == 0x48 || o == 0x4C || o == 0x50;
    EXPECT_EQ(objectAt(jesd, i).dirty, writeOnly ? 1 : 0) << std::hex << o;
  }
}

// A map built with a narrow window: only the registers inside it are
// reached, at base + offset - window start.
TEST_F(FpgaBlockMaps, JesdControlNarrowWindow) {
  pix::RegisterWindow shifted = rig.jesdControl;
  shifted.mappedAddress -= 0x1000;   // hardware address 0x1000 is the block's 0x00
  // The window starts at offset 0x20 and is 0x28 long, so it ends before 0x48. That leaves 0x44 as
  // the last register inside and 0x48 as the first one past the end.
  tJesdMgtControlRegMap narrow{&shifted, 0x1000, 0x20, 0x28};
  narrow.reinitialize();
  const uint32_t reachable[] = {0x20, 0x24, 0x40, 0x44};
  for (uint32_t i = 0; i < tJesdMgtControlRegMap::kTable.registerCount; ++i) {
    const uint32_t o = tJesdMgtControlRegMap::kTable.registers[i].offset;
    bool in = false;
    for (uint32_t r : reachable) in = in || r == o;
    auto& reg = objectAt(narrow, i);
    EXPECT_EQ(reg.accessible, in ? 1 : 0) << std::hex << o;
    if (in) {
      // Offset 0x40, for example, gets 0x1000 + 0x40 - 0x20 = 0x1020, which the shifted window
      // maps to the block's 0x20.
      EXPECT_EQ(reg.hwAddress, 0x1000 + o - 0x20) << std::hex << o;
    }
  }
  tStatus s;
  bar0Accesses();
  narrow.markDirtyRegMap();
  // The registers at 0x00 to 0x0C come first and cannot be reached, yet the walk goes on to the
  // later ones and keeps the error in its status. The offsets seen on the bus are the register
  // offsets less 0x20.
  narrow.flushRegMap(true, s);
  EXPECT_EQ(s.getCode(), kNotFound);
  EXPECT_EQ(offsetsOf(bar0Accesses(), 'w', jesdBase),
            (std::vector<uint64_t>{0x00, 0x04, 0x20, 0x24}));
  // A register that could not be written stays dirty, so its change is not lost; one that was
  // written is clean.
  EXPECT_EQ(narrow.mgtQPllControl.dirty, 1);
  EXPECT_EQ(narrow.mgtTxResetControl.dirty, 0);
  // Outside the window a read reports -52006 and still returns the shadow.
  tStatus r;
  uint64_t value = 0;
  // Setting works outside the window because it touches only the shadow, and that stored value is
  // what the failed read then returns.
  narrow.set(0x80000060, 0x1234, r, 0);
  narrow.read(0x80000060, value, r, 0);
  EXPECT_EQ(r.getCode(), kNotFound);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_TRUE(bar0Accesses().empty());
}

TEST_F(FpgaBlockMaps, DrpEdgeCases) {
  // The upper half lies outside the only field, 15:0: the whole-register read returns all 32 bits,
  // the field read only 0x1234.
  rig.blocks.jesdDrp.setHardware(0x14, 0xABCD1234);
  // In 0x04 the value 3 sets the one-bit field to 1, and 7 is cut to 3 in field 17:16, which gives
  // 0x30001. The three writes of 0x155 show the dirty rule: the first changes the shadow and goes
  // out, the second changes nothing and stays off the bus, the third is forced.
  runSteps(drp, drpBase,
           {
               {kSet, 0x00000004, 3, false, 0, {}},
               {kSet, 0x02000004, 7, false, 0, {}},
               {kGet, 0x80000004, 0x30001, false, 0, {}},
               {kWrite, 0x80000000, 0x155, false, 0, {{'w', 0x00, 0x155}}},
               {kWrite, 0x80000000, 0x155, false, 0, {}},
               {kWrite, 0x80000000, 0x155, true, 0, {{'w', 0x00, 0x155}}},
               {kRead, 0xC0000014, 0xABCD1234, false, 0, {{'r', 0x14, 0xABCD1234}}},
               {kRead, 0x40000014, 0x1234, false, 0, {{'r', 0x14, 0xABCD1234}}},
               {kRead, 0x80000000, 0, false, kInvalid, {}},
               {kSet, 0xC0000010, 1, false, kInvalid, {}},
           });
  // The types 0, 1 and 1 belong to fields that are 1, 8 and 2 bits wide. Asking for the side a
  // one-sided register lacks is not supported, whichever side that is.
  checkFormats(drp, {{0x80000004, 3, 0, 3, {0, 1, 1}, {0x1, 0xFF00, 0x30000}},
                     {0x80000004, 2, kTooSmall, 2, {}, {}},
                     {0xC0000000, 4, kNotSupported, 0, {}, {}},
                     {0x8000000C, 4, kNotSupported, 0, {}, {}},
                     {0x80000034, 4, kNotSupported, 0, {}, {}},
                     {0xC000000C, 1, kTooSmall, 1, {}, {}}});
  tStatus s;
  drp.markDirtyRegMap();
  // The flush reaches only the three command registers, so the read-only ones keep the dirty flag
  // that the mark gave them.
  drp.flushRegMap(false, s);
  EXPECT_EQ(offsetsOf(bar0Accesses(), 'w', drpBase), (std::vector<uint64_t>{0x00, 0x04, 0x08}));
  EXPECT_EQ(drp.register0C.dirty, 1);
  EXPECT_EQ(drp.register34.dirty, 1);
  // The one class of its own and the plain objects flush and refresh alike.
  drp.mgtDrpCtrl1.flush(s, true);
  drp.register08.flush(s, true);
  drp.register14.refresh(s);
  // 0x30001 is still the value set through the field ids at the top: flushing does not clear a
  // register without self-clearing bits.
  EXPECT_EQ(bar0Accesses(), (std::vector<Access>{{'w', drpBase + 0x04, 0x30001},
                                                 {'w', drpBase + 0x08, 0},
                                                 {'r', drpBase + 0x14, 0xABCD1234}}));
  EXPECT_EQ(s.getCode(), 0);
  // Each refusal has its own status; in a shared one the first error would still be there and
  // satisfy the second check.
  tStatus refused;
  drp.register14.flush(refused, true);
  EXPECT_EQ(refused.getCode(), kInvalid);
  tStatus refused2;
  drp.register08.refresh(refused2);
  EXPECT_EQ(refused2.getCode(), kInvalid);
  EXPECT_TRUE(bar0Accesses().empty());
}

TEST_F(FpgaBlockMaps, FlashControllerEdgeCases) {
  rig.blocks.flash.setHardware(0x0C, 0x100);
  // Field 0x04000010 is the start strobe, bit 8, so writing 1 sends 0x100 and the shadow reads 0
  // afterwards. Bit 30 on a field id of this writable register is refused by get but accepted by
  // refresh, while the whole id 0xC0000010 answers both get and set. The 0x5 set there is never
  // flushed, and the refresh replaces it with the idle word 0x1000.
  runSteps(flash, flashBase,
           {
               {kWrite, 0x04000010, 1, false, 0, {{'w', 0x10, 0x100}}},
               {kGet, 0x04000010, 0, false, 0, {}},
               {kRead, 0x80000000, 0, false, 0, {{'r', 0x00, 0}}},
               {kGet, 0x40000010, 0, false, kInvalid, {}},
               {kGet, 0xC0000010, 0, false, 0, {}},
               {kSet, 0xC0000010, 0x5, false, 0, {}},
               {kRefresh, 0x40000010, 0, false, 0, {{'r', 0x10, 0x1000}}},
               {kFlush, 0xC0000008, 0, true, kInvalid, {}},
               {kRead, 0x04000010, 0, false, kInvalid, {}},
               {kSet, 0x4000000C, 1, false, kInvalid, {}},
               {kWrite, 0x80000008, 1, false, kInvalid, {}},
           });
  // The write side of 0x10 needs room for four fields and the read side for three, because the
  // strobe is missing there; that is why a room of 3 fails on the first and 2 on the second.
  checkFormats(flash, {{0x80000010, 4, 0, 4, {1, 0, 0, 2}, {0xFF, 0x100, 0x1000, 0xFFFF0000}},
                       {0x80000010, 3, kTooSmall, 3, {}, {}},
                       {0xC0000010, 2, kTooSmall, 2, {}, {}},
                       {0xC000000C, 1, kTooSmall, 1, {}, {}},
                       {0xC0000000, 4, kNotSupported, 0, {}, {}},
                       {0xC0000004, 4, kNotSupported, 0, {}, {}},
                       {0x80000008, 4, kNotSupported, 0, {}, {}},
                       {0x8000000C, 4, kNotSupported, 0, {}, {}}});
  tStatus s;
  // Assigning the shadow directly does not mark the register dirty, so the flush is forced. The
  // strobe must then be gone, which shows that the walk applies self-clearing just as a single
  // write does.
  flash.controlStatus.shadow = 0x100;
  flash.flushRegMap(true, s);
  EXPECT_EQ(offsetsOf(bar0Accesses(), 'w', flashBase), (std::vector<uint64_t>{0x00, 0x04, 0x10}));
  EXPECT_EQ(flash.controlStatus.shadow & 0x100, 0u);
}

}  // namespace
