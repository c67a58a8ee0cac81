// The auxiliary-interface and front-end CPLD maps in the shared CPLD window
// of the simulated BAR0: counts, id sweeps against the expected tables,
// the walks, the per-register operations and their edge cases with the
// accesses the CPLD saw.
#include <gtest/gtest.h>

#include "boardMapSupport.h"
#include "zorvikRegMaps/AuxInterfaceRegMap.h"
#include "zorvikRegMaps/ZorvikAfeCpldRegMap.h"

namespace {

using namespace boardmaps;
using zorvikRegMaps::tAuxInterfaceRegMap;
using zorvikRegMaps::tZorvikAfeCpldRegMap;

// Each row holds an offset, the register's kind, its write-side fields, its read-side fields and,
// where bits clear themselves, their mask; a field is "msb:lsb" or a single bit. A kRW row puts
// its one shared layout in the write column. Offset 0x10 has two rows because a write-only and a
// read-only register share that address. Rows must keep their places, since CountsAndVersions
// compares them with the map's table by index.
const ExpectedTable kAux = {
    {0x00, kRO, nullptr, "7:0 12:8 13 14 15 31:16"},
    {0x04, kRO, nullptr, "31:0"},
    {0x08, kRO, nullptr, "31:0"},
    {0x0C, kRW, "31:0", nullptr},
    {0x10, kWO, "0 1 4 8 12", nullptr, 0x3},
    {0x10, kRO, nullptr, "0 8"},
};

// The rows follow the map's own register table, not the addresses (0x404 stands before 0x40),
// because the walks and the index checks depend on that order. In the four kSplit rows the
// self-clear mask is exactly the write fields that the read side lacks: for 0x404 these are bits
// 0, 1, 10, 12, 13, 16 and 17, which make 0x33403.
ExpectedTable cpldTable() {
  ExpectedTable t = {
      {0x30, kRW, "3:0 7:4 11:8 15:12 19:16 27:24 28 29", nullptr},
      {0x34, kRW, "3:0 7:4 11:8 15:12 19:16 27:24 28 29", nullptr},
      {0x38, kRO, nullptr, "3:0 7:4 11:8 15:12 19:16 23:20"},
      {0x3C, kRO, nullptr, "3:0 7:4 11:8 15:12 19:16 23:20"},
      {0x44, kRW, "0 4", nullptr},
      {0x100, kRW, "6:0 15:8 23:16 24 27 28", nullptr},
      {0x104, kRO, nullptr, "7:0 8 12"},
      {0x108, kRW, "7:0 8", nullptr},
      {0x400, kRW, "0 4", nullptr},
      {0x404, kSplit, "0 1 4 5 6 8 9 10 12 13 16 17", "4 5 6 8 9", 0x33403},
      {0x40, kSplit, "3:0 4 8 12", "3:0 4 12", 0x100},
      {0x80, kRO, nullptr, "0 4 5 8 9 12 13"},
      {0x84, kWO, "0 1 2 3 4 8 9 10", nullptr, 0x71F},
      {0x88, kRW, "17:0", nullptr},
      {0x8C, kWO, "31:0", nullptr},
      {0x90, kRO, nullptr, "31:0"},
      {0x300, kRW, "0 4 8", nullptr},
      {0x500, kSplit, "0 4 8 12 16 20", "8 12 16 20", 0x11},
      {0x20, kRO, nullptr, "31:0"},
      {0x24, kRO, nullptr, "7:0 15:8 23:16 31:24"},
      {0x28, kRO, nullptr, "7:0 15:8 23:16 31:24"},
      {0x2C, kRW, "31:0", nullptr},
  };
  // The 21 read-only words end at 0x600 + 4 * 20 = 0x650, so 0x654 is the first refused offset
  // after them. They go in before 0x200 to keep the table order.
  for (uint32_t k = 0; k < 21; ++k) t.push_back({0x600 + 4 * k, kRO, nullptr, "31:0"});
  t.push_back({0x200, kRO, nullptr, "31:0"});
  t.push_back({0x204, kRW, "31:0", nullptr});
  t.push_back({0x208, kRW, "31:0", nullptr});
  t.push_back({0x20C, kSplit, "0 4 8 12 16 27:24 31:28", "12 16 27:24 31:28", 0x111});
  return t;
}
const ExpectedTable kCpld = cpldTable();

// Fetching the log also empties it, so this counts the accesses made since the log was last
// fetched, by this function or by a test.
size_t accessCount() { return bar0Accesses().size(); }

class CpldMaps : public ::testing::Test {
 protected:
  // The rig must stay declared above the maps: members are built in this order, and both maps are
  // constructed with pointers into it.
  WindowRig rig;
  tAuxInterfaceRegMap aux{&rig.aux, 0, 0, 0xFFFFFFFF};
  tZorvikAfeCpldRegMap cpld{&rig.cpld, 0, 0, 0xFFFFFFFF};
  // Both maps talk to the same simulated CPLD, so the accesses of either one are logged at this
  // base plus the register offset.
  const uint64_t base = host::kCpldWindowOffset;
};

TEST_F(CpldMaps, CountsAndVersions) {
  EXPECT_EQ(tAuxInterfaceRegMap::kTable.registerCount, 6u);
  EXPECT_EQ(kAux.size(), 6u);
  EXPECT_EQ(fieldCount(kAux), 16u);
  EXPECT_EQ(tAuxInterfaceRegMap::kWriteFieldCount + tAuxInterfaceRegMap::kReadFieldCount, 16u);
  EXPECT_EQ(tZorvikAfeCpldRegMap::kTable.registerCount, 47u);
  EXPECT_EQ(kCpld.size(), 47u);
  // A split register counts twice here, once for each side: 0x404 adds 12 write fields and 5 read
  // fields.
  EXPECT_EQ(fieldCount(kCpld), 143u);
  EXPECT_EQ(tZorvikAfeCpldRegMap::kWriteFieldCount + tZorvikAfeCpldRegMap::kReadFieldCount,
            143u);
  // Each of the 47 registers has one layout id and the four split ones have a second, 47 + 4 = 51.
  // Field ids come to 127 rather than 143 because the 16 read-side fields of the split registers
  // (5 + 3 + 4 + 4) are reached through the ids of the matching write-side fields.
  EXPECT_EQ(layoutIdCount(kCpld), 51u);
  EXPECT_EQ(mapLayoutIds(tZorvikAfeCpldRegMap::kTable), 51u);
  EXPECT_EQ(fieldIdCount(kCpld), 127u);
  EXPECT_EQ(mapFieldIds(tZorvikAfeCpldRegMap::kTable), 127u);
  // 25 nested classes; the channels and the ADC words are arrays of one.
  EXPECT_EQ(tZorvikAfeCpldRegMap::kNestedClassCount, 25u);
  EXPECT_EQ(sizeof(cpld.afeChannelCtrl) / sizeof(cpld.afeChannelCtrl[0]), 2u);
  EXPECT_EQ(sizeof(cpld.adcReadReg) / sizeof(cpld.adcReadReg[0]), 21u);
  EXPECT_EQ(cpld.adcReadReg[20].hwAddress, 0x650u);
  EXPECT_EQ(cpld.afeChannelCapability[1].hwAddress, 0x3Cu);
  for (auto* table : {&tAuxInterfaceRegMap::kTable, &tZorvikAfeCpldRegMap::kTable}) {
    EXPECT_STREQ(table->version, "2.0.0f17030210");
    EXPECT_STREQ(table->oldestCompatibleVersion, "1.0.0d15051110");
  }
  // Comparing by index pins the order as well as the content, so a new register has to be added at
  // the same position in the map's table and in kCpld.
  for (uint32_t i = 0; i < kCpld.size(); ++i) {
    EXPECT_EQ(tZorvikAfeCpldRegMap::kTable.registers[i].offset, kCpld[i].offset) << i;
    EXPECT_EQ(tZorvikAfeCpldRegMap::kTable.registers[i].selfClear, kCpld[i].selfClear) << i;
  }
  for (uint32_t i = 0; i < kAux.size(); ++i) {
    EXPECT_EQ(tAuxInterfaceRegMap::kTable.registers[i].offset, kAux[i].offset) << i;
    EXPECT_EQ(tAuxInterfaceRegMap::kTable.registers[i].selfClear, kAux[i].selfClear) << i;
  }
}

TEST_F(CpldMaps, LayoutsAreTheExpectedOnes) {
  checkLayouts(aux, kAux);
  checkLayouts(cpld, kCpld);
}

TEST_F(CpldMaps, IdSweeps) {
  sweep(aux, kAux, sweepOffsets(kAux, 4), accessCount);
  sweep(cpld, kCpld, sweepOffsets(kCpld, 4), accessCount);
}

TEST_F(CpldMaps, WalksInTableOrder) {
  // Both lists are written out by hand so that tableOrder, which derives its answer from kCpld, is
  // checked too and cannot share a mistake with the table unnoticed.
  const std::vector<uint64_t> cpldWrites = {0x30, 0x34, 0x44, 0x100, 0x108, 0x400,
                                            0x404, 0x40, 0x84, 0x88, 0x8C, 0x300,
                                            0x500, 0x2C, 0x204, 0x208, 0x20C};
  std::vector<uint64_t> cpldReads = {0x30,  0x34,  0x38, 0x3C, 0x44, 0x100, 0x104,
                                     0x108, 0x400, 0x404, 0x40, 0x80, 0x88,  0x90,
                                     0x300, 0x500, 0x20, 0x24, 0x28, 0x2C};
  for (uint64_t o = 0x600; o <= 0x650; o += 4) cpldReads.push_back(o);
  for (uint64_t o : {0x200, 0x204, 0x208, 0x20C}) cpldReads.push_back(o);
  // All registers except the two write-only ones, 0x84 and 0x8C, are read: 47 - 2 = 45.
  ASSERT_EQ(cpldReads.size(), 45u);
  EXPECT_EQ(tableOrder(kCpld, true), cpldWrites);
  EXPECT_EQ(tableOrder(kCpld, false), cpldReads);
  struct Row {
    const char* name;
    pix::DynamicAccessInterfaceBase<tStatus>& map;
    std::vector<uint64_t> writes, reads;
  };
  // Offset 0x10 shows up in both aux lists though no single register there has two sides: the
  // flush walk reaches the write-only one and the refresh walk the read-only one.
  const Row rows[] = {
      {"aux", aux, {0x0C, 0x10}, {0x00, 0x04, 0x08, 0x0C, 0x10}},
      {"cpld", cpld, cpldWrites, cpldReads},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tStatus s;
    // Drops whatever is still in the log, so that the next fetch holds the flush walk alone. The
    // flush is forced because clean registers would otherwise be skipped.
    bar0Accesses();
    r.map.flushRegMap(true, s);
    EXPECT_EQ(offsetsOf(bar0Accesses(), 'w', base), r.writes);
    r.map.refreshRegMap(s);
    std::vector<Access> a = bar0Accesses();
    EXPECT_EQ(offsetsOf(a, 'r', base), r.reads);
    EXPECT_EQ(offsetsOf(a, 'w', base).size(), 0u);
    EXPECT_EQ(s.getCode(), 0);
  }
  // After markDirtyRegMap every self-clearing bit written as 1 is 0 again.
  tStatus s;
  // Assigning a shadow directly does not raise its dirty flag; marking the whole map first is what
  // makes the unforced walk below write these registers.
  cpld.markDirtyRegMap();
  cpld.auxPowerCtrlReg.shadow = 0xFFFFFFFF;
  cpld.cpldClockingCtrl.shadow = 0xFFFFFFFF;
  cpld.max10FlashControlReg.shadow = 0xFFFFFFFF;
  cpld.errorReg.shadow = 0xFFFFFFFF;
  cpld.spiControlStatus.shadow = 0xFFFFFFFF;
  cpld.flushRegMap(false, s);
  EXPECT_EQ(offsetsOf(bar0Accesses(), 'w', base), cpldWrites);
  EXPECT_EQ(cpld.auxPowerCtrlReg.shadow, ~0x33403u);
  EXPECT_EQ(cpld.cpldClockingCtrl.shadow, ~0x100u);
  EXPECT_EQ(cpld.max10FlashControlReg.shadow, ~0x71Fu);
  EXPECT_EQ(cpld.errorReg.shadow, ~0x11u);
  EXPECT_EQ(cpld.spiControlStatus.shadow, ~0x111u);
  // A read-only register stays dirty through a flush walk.
  EXPECT_EQ(cpld.signatureReg.dirty, 1);
}

// Address 0x10 of the auxiliary interface: a write-only control register and
// a read-only status register, two shadows.
TEST_F(CpldMaps, AuxInterfaceEdgeCases) {
  rig.blocks.cpld.setHardware(0x10, 0x101);
  // The second write of 1 reaches the CPLD only because bit 0 cleared itself in the shadow after
  // the first; an unchanged field would cause no access. Setting 0x1010 through the write-side id
  // leaves the read-side value at 0x101, which shows the two shadows. The refusals follow the
  // sides: the control register cannot be read or refreshed, the status register cannot be flushed
  // even when forced, and 0x0C, with one shared layout, has no 0xC0000000 id.
  runSteps(aux, base,
           {
               {kWrite, 0x00000010, 1, false, 0, {{'w', 0x10, 0x1}}},
               {kGet, 0x00000010, 0, false, 0, {}},
               {kWrite, 0x00000010, 1, false, 0, {{'w', 0x10, 0x1}}},
               {kRead, 0xC0000010, 0x101, false, 0, {{'r', 0x10, 0x101}}},
               {kSet, 0x80000010, 0x1010, false, 0, {}},
               {kGet, 0x80000010, 0x1010, false, 0, {}},
               {kGet, 0xC0000010, 0x101, false, 0, {}},
               {kRead, 0x44000010, 1, false, 0, {{'r', 0x10, 0x101}}},
               {kRead, 0x04000010, 0, false, kInvalid, {}},
               {kRead, 0xC000000C, 0, false, kInvalid, {}},
               {kRefresh, 0x80000010, 0, false, kInvalid, {}},
               {kFlush, 0xC0000010, 0, true, kInvalid, {}},
           });
  // One mask is reported per field, lowest bit first. The shared layout of 0x0C is described under
  // its 0x80000000 id, so asking with the read-side id is not supported.
  checkFormats(aux, {{0xC0000010, 8, 0, 2, {0, 0}, {0x1, 0x100}},
                     {0x80000010, 8, 0, 5, {0, 0, 0, 0, 0}, {0x1, 0x2, 0x10, 0x100, 0x1000}},
                     {0xC000000C, 8, kNotSupported, 0, {}, {}}});
}

// In an id, bit 31 means the whole register, bit 30 the read side, and the low bits are the byte
// offset. A field's first bit is stored in reverse from bit 29 downwards, where bit 29 counts 1,
// bit 28 counts 2, bit 27 counts 4, bit 26 counts 8 and bit 25 counts 16. So 0x0C00020C is the
// field at bit 4 + 8 = 12 of register 0x20C.
TEST_F(CpldMaps, FrontEndCpldEdgeCases) {
  rig.blocks.cpld.setHardware(0x604, 0x1234);
  rig.blocks.cpld.setHardware(0x650, 0x5678);
  rig.blocks.cpld.setHardware(0x20C, 0x11000);   // done and error bits
  // A get before the first read of 0x650 gives 0 and causes no access, as it looks at the shadow
  // alone. Flushing all ones to 0x84 leaves 0xFFFFFFFF & ~0x71F = 0xFFFFF8E0. In register 0x20C
  // the field at bit 8 can be set but not read, since the read layout lacks it. Fields of the
  // split register 0x404 are addressed without bit 30, so 0x40000404 is refused while 0x00000404
  // works.
  runSteps(cpld, base,
           {
               {kRead, 0xC0000604, 0x1234, false, 0, {{'r', 0x604, 0x1234}}},
               {kGet, 0x40000650, 0, false, 0, {}},
               {kRead, 0x40000650, 0x5678, false, 0, {{'r', 0x650, 0x5678}}},
               {kRead, 0x40000654, 0, false, kInvalid, {}},
               {kRefresh, 0x80000084, 0, false, kInvalid, {}},
               {kSet, 0x80000084, 0xFFFFFFFF, false, 0, {}},
               {kFlush, 0x80000084, 0, true, 0, {{'w', 0x84, 0xFFFFFFFF}}},
               {kGet, 0x80000084, 0xFFFFF8E0, false, 0, {}},
               {kWrite, 0x8000020C, 0x11000001, false, 0, {{'w', 0x20C, 0x11000001}}},
               {kGet, 0x8000020C, 0x11000000, false, 0, {}},
               {kRead, 0x0C00020C, 1, false, 0, {{'r', 0x20C, 0x11011000}}},
               {kRead, 0x0200020C, 1, false, 0, {{'r', 0x20C, 0x11011000}}},
               {kRead, 0x0400020C, 0, false, kInvalid, {}},
               {kSet, 0x0400020C, 1, false, 0, {}},
               {kRead, 0x08000404, 0, false, 0, {{'r', 0x404, 0}}},
               {kRead, 0x00000404, 0, false, kInvalid, {}},
               {kGet, 0x40000404, 0, false, kInvalid, {}},
               {kGet, 0x00000404, 0, false, 0, {}},
               {kSet, 0x40000038, 1, false, kInvalid, {}},
               {kSet, 0x40000090, 1, false, kInvalid, {}},
               {kRead, 0x0000008C, 0, false, kInvalid, {}},
           });
  checkFormats(cpld, {{0x80000404, 16, 0, 12, std::vector<uint32_t>(12, 0),
                       {0x1, 0x2, 0x10, 0x20, 0x40, 0x100, 0x200, 0x400, 0x1000, 0x2000,
                        0x10000, 0x20000}},
                      {0xC0000404, 16, 0, 5, {0, 0, 0, 0, 0}, {0x10, 0x20, 0x40, 0x100, 0x200}},
                      {0xC0000030, 8, kNotSupported, 0, {}, {}},
                      {0x80000084, 8, 0, 8, std::vector<uint32_t>(8, 0),
                       {0x1, 0x2, 0x4, 0x8, 0x10, 0x100, 0x200, 0x400}}});
}

// Errors name the component and the map's generated header.
TEST_F(CpldMaps, ErrorsCarryTheMapsFileName) {
  struct Row {
    pix::DynamicAccessInterfaceBase<tStatus>& map;
    const char* file;
  };
  const Row rows[] = {{aux, "zorvikRegMaps/AuxInterfaceRegMap"},
                      {cpld, "zorvikRegMaps/ZorvikAfeCpldRegMap"}};
  for (const Row& r : rows) {
    tStatus s(tStatus::kFullSize);
    // The two maps refuse this id for different reasons: the auxiliary map has no register at
    // 0x20, and the front-end map has a read-only one there.
    r.map.set(0xC0000020, 1, s, 0);
    EXPECT_EQ(s.getCode(), kInvalid);
    EXPECT_STREQ(s.component, "vqy13k");
    EXPECT_STREQ(s.file, r.file);
  }
}

// A refresh of the error register shows the whole word read, bits outside
// the read layout included, while the write-side field ids look at the same
// shadow.
TEST_F(CpldMaps, ErrorRegisterReadsTheWholeWord) {
  cpld.errorReg.shadow = 0;
  rig.blocks.cpld.setHardware(0x500, 0);
  tStatus s;
  // Bits 0 and 4 are the self-clearing ones, so the CPLD receives 0x11 and the shadow falls back
  // to 0. The flush is not forced, hence the dirty flag set by hand.
  cpld.errorReg.shadow = 0x11;
  cpld.errorReg.dirty = 1;
  cpld.errorReg.flush(s, false);
  EXPECT_EQ(cpld.errorReg.shadow, 0u);
  EXPECT_EQ(bar0Accesses(), (std::vector<Access>{{'w', base + 0x500, 0x11}}));
  // Error bit 8 set by the hardware.
  rig.blocks.cpld.setHardware(0x500, 0x100);
  cpld.errorReg.refresh(s);
  uint64_t v = 0;
  // After the refresh the shadow is 0x100. The field id at bit 0 exists on the write side only and
  // gives 0; the one at bit 8 (0x04000500) gives 1.
  cpld.get(0xC0000500, v, s, 0);
  EXPECT_EQ(v, 0x100u);
  cpld.get(0x00000500, v, s, 0);
  EXPECT_EQ(v, 0u);
  cpld.get(0x04000500, v, s, 0);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(s.getCode(), 0);
}

// The per-register operations of the nested classes: flush where a write side
// exists, refresh where a read side exists, refusals otherwise, with no access.
TEST_F(CpldMaps, NestedRegisterOperations) {
  struct Row {
    const char* name;
    std::function<void(tStatus&)> flush, refresh;
    uint64_t offset;
    bool writable, readable;
  };
  // Every nested register has its own class, so the generic lambda wraps the calls in
  // std::function to fit them into one table. The wrappers hold references to registers of the
  // fixture's map, which outlives the rows.
  auto row = [&](const char* name, auto& reg, bool w, bool r) {
    return Row{name, [&reg](tStatus& s) { reg.flush(s, true); },
               [&reg](tStatus& s) { reg.refresh(s); }, reg.hwAddress, w, r};
  };
  const Row rows[] = {
      row("afeChannelCtrl[1]", cpld.afeChannelCtrl[1], true, true),
      row("afeChannelCapability[0]", cpld.afeChannelCapability[0], false, true),
      row("afeCommon", cpld.afeCommon, true, true),
      row("baseClkPllReadData", cpld.baseClkPllReadData, false, true),
      row("auxPowerCtrlReg", cpld.auxPowerCtrlReg, true, true),
      row("max10FlashControlReg", cpld.max10FlashControlReg, true, false),
      row("max10FlashWriteDataReg", cpld.max10FlashWriteDataReg, true, false),
      row("max10FlashReadDataReg", cpld.max10FlashReadDataReg, false, true),
      row("adcReadReg[7]", cpld.adcReadReg[7], false, true),
      row("spiControlStatus", cpld.spiControlStatus, true, true),
      row("signatureReg", cpld.signatureReg, false, true),
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    bar0Accesses();
    tStatus f;
    r.flush(f);
    EXPECT_EQ(f.getCode(), r.writable ? 0 : kInvalid);
    EXPECT_EQ(offsetsOf(bar0Accesses(), 'w', base),
              r.writable ? std::vector<uint64_t>{r.offset} : std::vector<uint64_t>{});
    // A fresh status keeps the code of a refused flush away from the refresh.
    tStatus g;
    r.refresh(g);
    EXPECT_EQ(g.getCode(), r.readable ? 0 : kInvalid);
    EXPECT_EQ(offsetsOf(bar0Accesses(), 'r', base),
              r.readable ? std::vector<uint64_t>{r.offset} : std::vector<uint64_t>{});
  }
}

}  // namespace
