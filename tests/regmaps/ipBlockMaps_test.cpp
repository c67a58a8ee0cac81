// The maps of the FPGA's IP blocks (channel, frequency list, sync pulse,
// Brev generator, trigger sync) behind the instruction accessor, on a block
// model with a width per register: counts, id sweeps against the expected
// tables, the walks, 32- and 64-bit instructions, the done bits, and the
// start-dirty maps.
#include <gtest/gtest.h>

#include "boardMapSupport.h"
#include "driverDoubles/instructionDoubles.h"
#include "driverDoubles/ipBlockTarget.h"
#include "objects/codegen/pixgen/BasicBrevGenRegMap.h"
#include "objects/codegen/pixgen/BasicSyncPulseGenRegMap.h"
#include "objects/codegen/pixgen/BasicTriggerSyncRegMap.h"
#include "vqifw/InstructionRegisterAccessor.h"
#include "zorvikRegMaps/VQWAVOY13Channel.h"
#include "zorvikRegMaps/VQWAVOY13FrequencyList.h"

namespace {

using namespace boardmaps;
using basicbrevgenregmap::tBasicBrevGenRegMap;
using basicsyncpulsegenregmap::tBasicSyncPulseGenRegMap;
using basictriggersyncregmap::tBasicTriggerSyncRegMap;
using vqtest::IpBlockTarget;
using vqtest::IpInstruction;
using zorvikRegMaps::tVQWAVOY13Channel;
using zorvikRegMaps::tVQWAVOY13FrequencyList;

// Columns are offset, access, write layout, read layout, mask of self-clearing bits and width in
// bits. A layout lists fields as high:low bit or as a single bit, and nullptr stands for no fields
// on that side. Rows without a width go out as 32-bit instructions in the walk test. Row order
// matters, since the count test compares by index and the walks expect instructions in this order.
const ExpectedTable kChannel = {
    {0x00, kRO, nullptr, "31:0"},
    {0x05, kWO, "15:0 16", nullptr},
    {0x06, kWO, "47:0 48 49 50 51 52", nullptr, 0, 64},
    {0x07, kWO, "13:0 31:14", nullptr, 0, 64},
    {0x08, kWO, "7:0", nullptr},
    {0x09, kWO, "0 1 2 3 4", nullptr, 0x1F},
    {0x0A, kWO, "7:0 8", nullptr},
    {0x0B, kWO, "15:0 47:16", nullptr, 0, 64},
    {0x0C, kWO, "20:0", nullptr, 0, 64},
    {0x0D, kRO, nullptr, "0 1 2 3 4"},
    {0x0E, kWO, "15:0 16", nullptr},
    {0x0F, kWO, "15:0 16", nullptr},
    {0x10, kWO, "0", nullptr},
    {0x11, kWO, "47:0", nullptr, 0, 64},
    {0x12, kWO, "31:0", nullptr},
    {0x13, kWO, "17:0", nullptr},
    {0x14, kRO, nullptr, "31:0 63:32", 0, 64},
    {0x15, kWO, "0", nullptr},
    {0x16, kRO, nullptr, "0"},
    {0x17, kWO, "63:0", nullptr, 0, 64},
    {0x18, kWO, "0", nullptr},
    {0x19, kWO, "47:0", nullptr, 0, 64},
    {0x1A, kWO, "17:1 25:18 42:26 50:43", nullptr, 0, 64},
    {0x1B, kWO, "47:0", nullptr, 0, 64},
    {0x1C, kWO, "47:0", nullptr, 0, 64},
    {0x1D, kWO, "47:0", nullptr, 0, 64},
    {0x1E, kWO, "17:0", nullptr, 0, 64},
    {0x1F, kWO, "15:0", nullptr},
    {0x20, kWO, "7:0", nullptr, 0, 64},
    {0x21, kRO, nullptr, "63:0", 0, 64},
    {0x22, kRO, nullptr, "31:0 63:32", 0, 64},
    {0x23, kRO, nullptr, "7:0"},
};

// Offsets 0x01 and 0x09 are gaps; the format check further down uses 0x09 as an id without a
// register.
const ExpectedTable kFrequencyList = {
    {0x00, kRO, nullptr, "31:0"},
    {0x02, kWO, "0 1", nullptr, 0x3},
    {0x03, kWO, "7:0", nullptr},
    {0x04, kWO, "31:0", nullptr},
    {0x05, kWO, "31:0", nullptr},
    {0x06, kWO, "47:0", nullptr, 0, 64},
    {0x07, kWO, "20:0", nullptr, 0, 64},
    {0x08, kWO, "47:0", nullptr, 0, 64},
    {0x0A, kRO, nullptr, "0"},
    {0x0B, kWO, "15:0 47:16", nullptr, 0, 64},
    {0x0C, kWO, "17:1 25:18 42:26 50:43", nullptr, 0, 64},
    {0x0D, kWO, "47:0", nullptr, 0, 64},
    {0x0E, kWO, "47:0", nullptr, 0, 64},
    {0x0F, kWO, "47:0", nullptr, 0, 64},
};

const ExpectedTable kSyncPulse = {{0x0, kWO, "0", nullptr, 0x1, 64}};
// Read-write rows give their fields once, in the write column, so fieldCount comes to 7 here: two
// for 0x2 and one for each other row.
const ExpectedTable kBrev = {
    {0x0, kRW, "0", nullptr, 0, 64},         {0x1, kWO, "0", nullptr, 0x1, 64},
    {0x2, kRW, "31:0 63:32", nullptr, 0, 64}, {0x3, kRW, "31:0", nullptr, 0, 32},
    {0x4, kWO, "0", nullptr, 0x1, 64},       {0x5, kRO, nullptr, "0", 0, 64},
};
const ExpectedTable kTriggerSync = {{0x0, kRW, "0 1 2", nullptr, 0, 64}};

constexpr uint8_t kSubsystem = 7;
// A base other than zero makes an instruction that forgot to add it visible: register 0x14 has to
// show up at 0x414.
constexpr uint64_t kBlockBase = 0x400;   // where the block lies in the instruction space

// Builds the block model from the expected table and not from the map's own table, so a wrong
// width or offset in a map disagrees with the model instead of being copied into it.
std::vector<vqtest::IpRegister> blockRegisters(const ExpectedTable& t) {
  std::vector<vqtest::IpRegister> out;
  for (const ExpectedRegister& r : t) {
    out.push_back({kBlockBase + r.offset, r.width, r.readable(), r.writable()});
  }
  return out;
}

template <class tMap>
struct IpRig {
  // Members are constructed in declaration order and each later one takes pointers to earlier
  // ones: the accessor to target and context, the map to the accessor. Keep this order when adding
  // members.
  IpBlockTarget target;
  vqtest::FixedContext context{kSubsystem, kBlockBase};
  vqifw::InstructionRegisterAccessor accessor{&target, &context, true};
  tMap map{&accessor, 0, 0, 0xFFFFFFFF};
  explicit IpRig(const ExpectedTable& t) : target(blockRegisters(t)) {}

  // Counts the instructions since the last call and empties the log, so the sweeps can charge
  // instructions to a single step.
  size_t takeCount() {
    const size_t n = target.log().size();
    target.clearLog();
    return n;
  }
  // Hands over the log and empties it, so each expectation covers just what happened since the
  // previous take. A test that skips a take finds the older instructions in its next comparison.
  std::vector<IpInstruction> take() {
    std::vector<IpInstruction> out = target.log();
    target.clearLog();
    for (const IpInstruction& i : out) {
      EXPECT_EQ(i.subsystem, kSubsystem);
      EXPECT_TRUE(!i.isWrite || i.ack) << "every write waits for its completion";
    }
    return out;
  }
};

// Expected write with a register offset relative to the block; the acknowledge flag is set, as
// take() demands of writes.
IpInstruction wr(uint64_t reg, uint64_t data) {
  return {true, kSubsystem, kBlockBase + reg, data, true, false};
}
// Expected read; data is the value the block returned, already cut to the register's width.
IpInstruction rd(uint64_t reg, uint64_t data) {
  return {false, kSubsystem, kBlockBase + reg, data, false, false};
}

// Reduces a log to block-relative offsets of one direction in issue order, for walks where the
// data does not matter.
std::vector<uint64_t> registersOf(const std::vector<IpInstruction>& log, bool writes) {
  std::vector<uint64_t> out;
  for (const IpInstruction& i : log) {
    if (i.isWrite == writes) out.push_back(i.address - kBlockBase);
  }
  return out;
}

TEST(IpBlockMaps, CountsAndVersions) {
  struct Row {
    const char* name;
    // The tables are held by reference, so a row costs no copy and the check runs on the map's own
    // static table.
    const pix::tMapTable& table;
    const ExpectedTable& listed;
    uint32_t registers, fields, nested;
    const char* version;
    const char* oldest;
    uint8_t startDirty;
  };
  const Row rows[] = {
      {"channel", tVQWAVOY13Channel::kTable, kChannel, 32, 56, 32, "2.1.0f0", "1.0.0d83", 0},
      {"frequency list", tVQWAVOY13FrequencyList::kTable, kFrequencyList, 14, 19, 14,
       "2.1.0f0", "1.0.0d143", 0},
      {"sync pulse", tBasicSyncPulseGenRegMap::kTable, kSyncPulse, 1, 1, 1,
       "--oldestCompatibleVersion", "--oldestCompatibleVersion", 1},
      {"Brev", tBasicBrevGenRegMap::kTable, kBrev, 6, 7, 6, "--oldestCompatibleVersion",
       "--oldestCompatibleVersion", 1},
      {"trigger sync", tBasicTriggerSyncRegMap::kTable, kTriggerSync, 1, 3, 1,
       "--oldestCompatibleVersion", "--oldestCompatibleVersion", 1},
  };
  for (const Row& r : rows) {
    // Puts the map's name into the failure text, since the expectations below are shared by all
    // rows.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.table.registerCount, r.registers);
    EXPECT_EQ(r.listed.size(), r.registers);
    EXPECT_EQ(fieldCount(r.listed), r.fields);
    EXPECT_EQ(mapFieldIds(r.table), r.fields);
    EXPECT_STREQ(r.table.version, r.version);
    EXPECT_STREQ(r.table.oldestCompatibleVersion, r.oldest);
    EXPECT_EQ(r.table.startDirty, r.startDirty);
    // Pairs both tables by index, so a register that is present but out of order fails on its
    // offset.
    for (uint32_t i = 0; i < r.table.registerCount; ++i) {
      EXPECT_EQ(r.table.registers[i].offset, r.listed[i].offset) << i;
      EXPECT_EQ(r.table.registers[i].width, r.listed[i].width) << i;
      EXPECT_EQ(r.table.registers[i].selfClear, r.listed[i].selfClear) << i;
    }
  }
  EXPECT_EQ(tVQWAVOY13Channel::kNestedClassCount, 32u);
  EXPECT_EQ(tVQWAVOY13Channel::kReaderCount, 1u);
  EXPECT_EQ(tBasicBrevGenRegMap::kReaderCount, 1u);
}

TEST(IpBlockMaps, LayoutsAndIdSweeps) {
  {
    // Each map gets its own rig in its own scope, so shadows, dirty flags and log entries of one
    // sweep cannot reach the next.
    IpRig<tVQWAVOY13Channel> rig(kChannel);
    checkLayouts(rig.map, kChannel);
    sweep(rig.map, kChannel, sweepOffsets(kChannel, 1), [&rig] { return rig.takeCount(); });
  }
  {
    IpRig<tVQWAVOY13FrequencyList> rig(kFrequencyList);
    checkLayouts(rig.map, kFrequencyList);
    sweep(rig.map, kFrequencyList, sweepOffsets(kFrequencyList, 1),
          [&rig] { return rig.takeCount(); });
  }
  {
    IpRig<tBasicSyncPulseGenRegMap> rig(kSyncPulse);
    checkLayouts(rig.map, kSyncPulse);
    sweep(rig.map, kSyncPulse, sweepOffsets(kSyncPulse, 1), [&rig] { return rig.takeCount(); });
  }
  {
    IpRig<tBasicBrevGenRegMap> rig(kBrev);
    checkLayouts(rig.map, kBrev);
    sweep(rig.map, kBrev, sweepOffsets(kBrev, 1), [&rig] { return rig.takeCount(); });
  }
  {
    IpRig<tBasicTriggerSyncRegMap> rig(kTriggerSync);
    checkLayouts(rig.map, kTriggerSync);
    sweep(rig.map, kTriggerSync, sweepOffsets(kTriggerSync, 1),
          [&rig] { return rig.takeCount(); });
  }
}

// Whole registers of all ones: 64-bit registers go out as one 64-bit word,
// upper bits included, 32-bit ones as 32 bits; the walks run in table order.
TEST(IpBlockMaps, WalksAndInstructionWidths) {
  IpRig<tVQWAVOY13Channel> rig(kChannel);
  tStatus s;
  std::vector<IpInstruction> writes;
  for (const ExpectedRegister& r : kChannel) {
    if (!r.writable()) continue;
    // Bit 31 of an id selects the whole register, so bits without a field are sent too: 0x08 has
    // just 7:0, yet goes out as 0xFFFFFFFF. The set changes the shadow and issues nothing; the
    // flush below sends it.
    rig.map.set(0x80000000u | r.offset, ~0ull, s, 0);
    writes.push_back(wr(r.offset, r.width == 64 ? ~0ull : 0xFFFFFFFFull));
  }
  rig.map.flushRegMap(false, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(rig.take(), writes);
  // 32 registers less the 7 read-only ones; the fixed number guards against an expected list that
  // came out short.
  EXPECT_EQ(writes.size(), 25u);
  std::vector<IpInstruction> reads;
  for (const ExpectedRegister& r : kChannel) {
    if (!r.readable()) continue;
    // Adding the offset gives each register its own value, so a mixed-up address shows. Register
    // 0x14 gets 0x112233445566779C, of which a 32-bit register would return 0x5566779C.
    const uint64_t v = 0x1122334455667788ull + r.offset;
    rig.target.setValue(kBlockBase + r.offset, v);
    reads.push_back(rd(r.offset, r.width == 64 ? v : v & 0xFFFFFFFF));
  }
  rig.map.refreshRegMap(s);
  EXPECT_EQ(rig.take(), reads);
  EXPECT_EQ(reads.size(), 7u);
  uint64_t v = 0;
  // Bit 30 selects the read side, and bits 24 to 29 hold the field's lowest bit with its six
  // digits in reverse order. Here 000001 reads backwards as 100000, which is 32, so the id names
  // field 63:32 of 0x14.
  rig.map.get(0x41000014, v, s, 0);
  EXPECT_EQ(v, 0x11223344u);
  rig.map.get(0xC0000021, v, s, 0);
  EXPECT_EQ(v, 0x1122334455667788ull + 0x21);

  IpRig<tVQWAVOY13FrequencyList> list(kFrequencyList);
  // This map starts clean, so without the marking the flush would have nothing to write.
  list.map.markDirtyRegMap();
  list.map.flushRegMap(false, s);
  EXPECT_EQ(registersOf(list.take(), true),
            (std::vector<uint64_t>{0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0B, 0x0C, 0x0D,
                                   0x0E, 0x0F}));
  list.map.refreshRegMap(s);
  EXPECT_EQ(registersOf(list.take(), false), (std::vector<uint64_t>{0x00, 0x0A}));
  EXPECT_EQ(s.getCode(), 0);
}

TEST(IpBlockMaps, ChannelEdgeCases) {
  IpRig<tVQWAVOY13Channel> rig(kChannel);
  rig.target.setValue(kBlockBase + 0x14, 0xAAAABBBBCCCCDDDDull);
  tStatus s;
  uint64_t v = 0;
  // Field id 0x03 is 000011, reversed 110000, which is 48: the single bit above the 47:0 field.
  // The expected data is therefore 1 shifted by 48.
  rig.map.write(0x03000006, 1, false, s, 0);
  EXPECT_EQ(rig.take(), std::vector<IpInstruction>{wr(0x06, 1ull << 48)});
  // Same value in a clean register, so no second instruction goes out.
  rig.map.write(0x03000006, 1, false, s, 0);
  EXPECT_TRUE(rig.take().empty());
  rig.map.write(0x00000009, 1, false, s, 0);
  EXPECT_EQ(rig.take(), std::vector<IpInstruction>{wr(0x09, 1)});
  // Bit 0 of 0x09 clears itself: once the write has gone out the shadow is back at 0, and the next
  // strobe counts as a change.
  rig.map.get(0x80000009, v, s, 0);
  EXPECT_EQ(v, 0u);
  // No field at bit 0 of 0x1A.
  rig.map.set(0x2000001A, 0x3FFFF, s, 0);
  rig.map.get(0x8000001A, v, s, 0);
  EXPECT_EQ(v, 0x3FFFEu);
  // One half is wanted, but the register is fetched whole in a single 64-bit read. The earlier
  // gets leave no trace in the log, as they answer from the shadow.
  rig.map.read(0x41000014, v, s, 0);
  EXPECT_EQ(v, 0xAAAABBBBu);
  EXPECT_EQ(rig.take(), std::vector<IpInstruction>{rd(0x14, 0xAAAABBBBCCCCDDDDull)});
  EXPECT_EQ(s.getCode(), 0);
  tStatus r;
  // 0x05 has no read side, so a refresh is refused with a code and without an instruction.
  rig.map.refresh(0x80000005, r, 0);
  EXPECT_EQ(r.getCode(), kInvalid);
  tStatus f;
  rig.map.set(0x00000009, 1, f, 0);   // strobe pending
  rig.map.set(0x0000001A, 1, f, 0);   // no field at bit 0
  EXPECT_EQ(f.getCode(), kInvalid);
  // Masks are listed in field order. The other two ids have no layout to report: the read side of
  // write-only 0x05, and offset 0x03, where the table has no register.
  checkFormats(rig.map,
               {{0x80000006, 6, 0, 6, {4, 0, 0, 0, 0, 0},
                 {0xFFFFFFFFFFFFull, 1ull << 48, 1ull << 49, 1ull << 50, 1ull << 51, 1ull << 52}},
                {0xC0000005, 6, kNotSupported, 0, {}, {}},
                {0x80000003, 6, kNotSupported, 0, {}, {}}});
  EXPECT_TRUE(rig.take().empty());
}

// The calculation-done bit rises two reads after the calculate strobe; a
// read<Field> with an error in the status returns the shadow and reads
// nothing.
TEST(IpBlockMaps, CalculationDoneAfterItsStrobe) {
  IpRig<tVQWAVOY13Channel> rig(kChannel);
  // The last argument is the number of the read that first sees the bit set: with 2, the first
  // read gives 0 and the second 1.
  rig.target.riseAfterStrobe(kBlockBase + 0x15, 1, kBlockBase + 0x16, 1, 2);
  tStatus s;
  rig.map.write(0x00000015, 1, false, s, 0);
  EXPECT_FALSE(rig.map.calculationDoneReg.readCalculationDone(s));
  EXPECT_TRUE(rig.map.calculationDoneReg.readCalculationDone(s));
  EXPECT_EQ(rig.take(), (std::vector<IpInstruction>{wr(0x15, 1), rd(0x16, 0), rd(0x16, 1)}));
  tStatus failed;
  failed.code = kInvalid;
  // The second read left 1 in the shadow. Clearing it by hand separates the two sources: the
  // shadow now says 0 while the block would answer 1.
  rig.map.calculationDoneReg.shadow = 0;
  EXPECT_FALSE(rig.map.calculationDoneReg.readCalculationDone(failed));
  EXPECT_TRUE(rig.take().empty());
  EXPECT_EQ(s.getCode(), 0);
}

TEST(IpBlockMaps, FrequencyListEdgeCases) {
  IpRig<tVQWAVOY13FrequencyList> rig(kFrequencyList);
  rig.target.setValue(kBlockBase + 0x0A, 0xFFFFFFFFFFFFFFFFull);   // upper bits ignored
  tStatus s;
  // Starts at a value other than 0, so the check proves that get stored its result.
  uint64_t v = 7;
  // Two identical writes give two instructions here, unlike an ordinary field, because the strobe
  // drops out of the shadow after each one.
  for (int round = 0; round < 2; ++round) {
    rig.map.write(0x00000002, 1, false, s, 0);
    rig.map.get(0x80000002, v, s, 0);
    EXPECT_EQ(v, 0u);
  }
  EXPECT_EQ(rig.take(), (std::vector<IpInstruction>{wr(0x02, 1), wr(0x02, 1)}));
  // The value is bit 48, just above field 47:0. Cut to the field it is 0, equal to the shadow of a
  // clean register, so nothing is sent.
  rig.map.write(0x0000000D, 0x1000000000000ull, false, s, 0);
  EXPECT_TRUE(rig.take().empty());
  rig.map.read(0x4000000A, v, s, 0);
  EXPECT_EQ(v, 1u);
  // The shadow keeps the 32 bits as read; the cut to bit 0 happens when the field is taken out.
  EXPECT_EQ(rig.map.register0A.shadow, 0xFFFFFFFFu);
  EXPECT_EQ(rig.take(), std::vector<IpInstruction>{rd(0x0A, 0xFFFFFFFF)});
  tStatus r;
  rig.map.refresh(0x80000004, r, 0);
  EXPECT_EQ(r.getCode(), kInvalid);
  checkFormats(rig.map, {{0x80000009, 4, kNotSupported, 0, {}, {}},
                         {0x8000000C, 4, 0, 4, {3, 1, 3, 1},
                          {0x3FFFEull, 0x3FC0000ull, 0x7FFFC000000ull, 0x7F80000000000ull}}});
  EXPECT_EQ(s.getCode(), 0);
}

// The start-dirty maps: the first flushRegMap writes every register with a
// write side, the second none; the users' sequences.
TEST(IpBlockMaps, SyncMapsStartDirty) {
  IpRig<tBasicBrevGenRegMap> brev(kBrev);
  tStatus s;
  brev.map.flushRegMap(false, s);
  EXPECT_EQ(brev.take(), (std::vector<IpInstruction>{wr(0, 0), wr(1, 0), wr(2, 0), wr(3, 0),
                                                     wr(4, 0)}));
  brev.map.flushRegMap(false, s);
  EXPECT_TRUE(brev.take().empty());
  // Makes the registers dirty again, the read-only one included. The refresh then cleans those it
  // can read, while write-only reset stays dirty because its value was not fetched.
  brev.map.reinitialize();
  EXPECT_EQ(brev.map.coarseBrevAdjustDone.dirty, 1);
  brev.map.refreshRegMap(s);
  EXPECT_EQ(registersOf(brev.take(), false), (std::vector<uint64_t>{0, 2, 3, 5}));
  EXPECT_EQ(brev.map.coarseBrevAdjustDone.dirty, 0);
  EXPECT_EQ(brev.map.reset.dirty, 1);

  // Configuration halves.
  brev.map.set(0x80000002, 0x1234567890ABCDEFull, s, 0);
  uint64_t v = 0;
  brev.map.get(0x01000002, v, s, 0);
  EXPECT_EQ(v, 0x12345678u);
  // The 33-bit value is cut to 31:0 and must not carry into the upper half, which keeps
  // 0x12345678.
  brev.map.set(0x00000002, 0x1FFFFFFFFull, s, 0);
  brev.map.get(0x80000002, v, s, 0);
  EXPECT_EQ(v, 0x12345678FFFFFFFFull);
  // The coarse adjustment as the synchroniser runs it.
  brev.target.riseAfterStrobe(kBlockBase + 4, 1, kBlockBase + 5, 1, 1);
  // The adjust value goes out before the start strobe. Both calls send their own register and no
  // other: the configuration changed above is still waiting for a flush, and no wr(2) appears
  // below.
  brev.map.coarseBrevAdjust.writeCoarseBrevAdjust(0xFFFFFFFF, s, false);
  brev.map.coarseBrevAdjustStart.writeCoarseBrevAdjustStart(true, s, false);
  EXPECT_EQ(brev.map.coarseBrevAdjustStart.shadow, 0u);
  EXPECT_TRUE(brev.map.coarseBrevAdjustDone.readCoarseBrevAdjustDone(s));
  EXPECT_EQ(brev.take(),
            (std::vector<IpInstruction>{wr(3, 0xFFFFFFFF), wr(4, 1), rd(5, 1)}));
  brev.map.read(0x40000005, v, s, 0);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(brev.take(), std::vector<IpInstruction>{rd(5, 1)});
  tStatus r;
  brev.map.set(0x40000005, 1, r, 0);
  EXPECT_EQ(r.getCode(), kInvalid);
  EXPECT_EQ(s.getCode(), 0);

  IpRig<tBasicSyncPulseGenRegMap> pulse(kSyncPulse);
  // The map starts dirty, yet this write sends the register once and cleans it, so the later
  // flushRegMap adds no second pulse.
  pulse.map.syncPulseCtrl.writeSendSyncPulse(true, s, false);
  pulse.map.get(0x00000000, v, s, 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(pulse.map.syncPulseCtrl.dirty, 0);
  pulse.map.flushRegMap(false, s);
  EXPECT_EQ(pulse.take(), std::vector<IpInstruction>{wr(0, 1)});

  // The first field write flushes although the value equals the reset value.
  IpRig<tBasicTriggerSyncRegMap> trigger(kTriggerSync);
  trigger.map.triggerSyncCtrl.setEnable(false, s).setMode(false, s).setFlag(false, s);
  trigger.map.triggerSyncCtrl.flush(s, false);
  // The setters return the register, so several fields gather in the shadow and leave as one
  // instruction: bits 0 and 2 set and mode at 0 make 5.
  trigger.map.triggerSyncCtrl.setEnable(true, s).setFlag(true, s);
  trigger.map.triggerSyncCtrl.flush(s, false);
  EXPECT_EQ(trigger.take(), (std::vector<IpInstruction>{wr(0, 0), wr(0, 5)}));
  EXPECT_EQ(s.getCode(), 0);
}

}  // namespace
