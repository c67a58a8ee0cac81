// The AD5664 and AD5686 maps over their memory accessors and the simulated
// adjustment DAC on chip select 2: the command word each register and field
// sends and the chip state it leaves, the slots that send nothing, register
// 0xB, the refused read side, counts and id sweeps.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "boardMapSupport.h"
#include "host/adjustmentDac.h"
#include "host/spiChip.h"
#include "host/violations.h"
#include "source/registers/ad5664/AD5664MemoryAccessor.h"
#include "source/registers/ad5686/AD5686MemoryAccessor.h"
#include "spiBusStandIn.h"
#include "zorvikRegMaps/Ad5664RegMap.h"
#include "zorvikRegMaps/Ad5686RegMap.h"

namespace {

using namespace boardmaps;
using host::AdjustmentDacChip;
using zorvikRegMaps::tAd5664RegMap;
using zorvikRegMaps::tAd5686RegMap;
using Form = AdjustmentDacChip::Form;
using Dacs = std::array<AdjustmentDacChip::Dac, 4>;

// Builds the expected layout for either chip: offset, access, bit ranges of the fields and, last,
// the bits that clear themselves after a flush. Those are the update bit 16 of the DAC slots 2 to
// 5 and bit 0 of the reset slots 6 to 9. Offset 1 is left out because the maps have no register
// there.
ExpectedTable dacTable(Form form) {
  const bool a64 = form == Form::kAd5664;
  ExpectedTable t = {{0x0, kWO, a64 ? "15:0 18:16 21:19" : "15:0 19:16 23:20", nullptr}};
  for (uint32_t o = 2; o <= 5; ++o) t.push_back({o, kWO, "15:0 16", nullptr, 0x10000});
  for (uint32_t o = 6; o <= 9; ++o) t.push_back({o, kWO, a64 ? "0 1" : "0", nullptr, 0x1});
  t.push_back({0xA, kWO, a64 ? "0 1 2 3 5:4" : "1:0 3:2 5:4 7:6", nullptr});
  t.push_back({0xB, kWO, "0 1 2 3", nullptr});
  return t;
}

// One chip of either form with its accessor and map on the simulated bus.
template <class tMap, class tAccessor>
struct DacRig {
  host::SimulatedSpiBus bus;
  AdjustmentDacChip chip;
  vqtest::SpiBusStandIn spi{bus};
  tAccessor accessor{&spi, 2};
  tMap map{&accessor, 0, 0, 0xFFFFFFFF};
  // Without a chip the bus still records the transfers, which is enough for the id sweeps.
  explicit DacRig(Form form, bool withChip = true) : chip(form) {
    if (withChip) bus.attach(AdjustmentDacChip::kChipSelect, &chip);
  }
  // The chip is declared after the bus and so is destroyed first; detaching it here keeps the bus
  // from holding a pointer to a dead chip.
  ~DacRig() { bus.attach(AdjustmentDacChip::kChipSelect, nullptr); }
  // Returns the values sent so far and checks on the way that each transfer is a write to chip
  // select 2 at address 0.
  std::vector<uint32_t> words() const {
    std::vector<uint32_t> out;
    for (const host::SpiTransfer& t : bus.transfers()) {
      EXPECT_TRUE(t.isWrite) << "the chip is never read";
      EXPECT_EQ(t.chipSelect, 2u);
      EXPECT_EQ(t.address, 0u);
      out.push_back(t.value);
    }
    return out;
  }
};
typedef DacRig<tAd5664RegMap, vqzorvikkbd::AD5664MemoryAccessor> Rig5664;
typedef DacRig<tAd5686RegMap, vqzorvikkbd::AD5686MemoryAccessor> Rig5686;

// In the ids used here bit 31 selects the whole register. Without it, bits 29 down to 25 hold the
// number of the field's lowest bit, least significant bit first: a field at bit 16 of register 0
// is 0x02000000, one at bit 19 is 0x32000000 and one at bit 20 is 0x0A000000.
struct SetId {
  uint32_t id;
  uint64_t value;
};

// Fields set on one register, then one flush of it.
struct DacCase {
  const char* what;
  std::vector<SetId> sets;
  uint32_t flushId;
  bool force;
  int64_t code;
  std::optional<uint32_t> word;   // none: nothing sent
  Dacs chip;                      // the chip's state afterwards (from reset)
  uint64_t shadowAfter;
};

AdjustmentDacChip::Dac dac(uint16_t input, uint16_t output, uint8_t pd = 0, uint32_t resets = 0) {
  return {input, output, pd, resets};
}

// Runs each case on a new rig, so the chip starts from reset and the bus from an empty log. The
// fields are set first, which sends nothing, and a single flush then produces at most one word.
template <class tRig>
void runDacCases(Form form, const std::vector<DacCase>& cases) {
  for (const DacCase& c : cases) {
    SCOPED_TRACE(c.what);
    tRig rig(form);
    tStatus s;
    for (const SetId& set : c.sets) rig.map.set(set.id, set.value, s, 0);
    ASSERT_EQ(s.getCode(), 0);
    rig.map.flush(c.flushId, c.force, s, 0);
    EXPECT_EQ(s.getCode(), c.code);
    EXPECT_EQ(rig.words(), c.word ? std::vector<uint32_t>{*c.word} : std::vector<uint32_t>{});
    EXPECT_EQ(rig.chip.dacs(), c.chip);
    uint64_t shadow = 0;
    // The shadow is read with a status of its own, because an error from the flush would make get
    // do nothing.
    tStatus g;
    rig.map.get(c.flushId | 0x80000000u, shadow, g, 0);
    EXPECT_EQ(shadow, c.shadowAfter);
    // A failed flush leaves the register dirty, a successful one clean.
    tStatus again;
    // Only the traffic of the second flush may count below.
    rig.bus.clearTransfers();
    rig.map.flush(c.flushId, false, again, 0);
    // The second flush is not forced, so it acts only on a dirty register. Register 0xB never
    // sends a word; for it the repeated error is what shows that it is still dirty.
    EXPECT_EQ(rig.bus.transferCount() != 0 || again.isFatal(), c.code != 0);
  }
}

const Dacs kReset{};

// An AD5664 word is the command shifted by 19, the DAC address shifted by 16 and 16 bits of data.
// Command 3 with address 2 and 0xBEEF gives 0x180000 + 0x20000 + 0xBEEF = 0x1ABEEF. The update bit
// selects command 3 instead of 0, a reset is command 5 with data 1, and power-down is command 4.
TEST(AdjustmentDacMaps, Ad5664WordsAndChipState) {
  Dacs b = kReset, c = kReset, d = kReset, pd = kReset, r = kReset;
  b[1] = dac(0x1234, 0x1234);
  c[2] = dac(0xBEEF, 0xBEEF);
  // Without an update only the input register takes the code; the output stays at 0.
  d[3] = dac(0x0F0F, 0);
  // The power-down data 0x25 selects DACs A and C with bits 0 and 2 and puts mode 2 in bits 5:4.
  // In the case with 0xFFC5 only the low six bits, 0x05, are sent, while the shadow keeps the full
  // value.
  pd[0].powerDown = 2;
  pd[2].powerDown = 2;
  r[2].resets = 1;
  Dacs a = kReset;
  a[0] = dac(0x8000, 0x8000);
  runDacCases<Rig5664>(
      Form::kAd5664,
      {
          {"raw word through the whole register", {{0x80000000, 0x191234}}, 0x80000000, false,
           0, 0x191234u, b, 0x191234},
          {"raw word through its three fields",
           {{0x00000000, 0xBEEF}, {0x02000000, 2}, {0x32000000, 3}}, 0x80000000, false, 0,
           0x1ABEEFu, c, 0x1ABEEF},
          {"DAC A code and update", {{0x00000002, 0x8000}, {0x02000002, 1}}, 0x80000002,
           false, 0, 0x188000u, a, 0x8000},
          {"DAC D code without update", {{0x00000005, 0x0F0F}}, 0x80000005, false, 0,
           0x030F0Fu, d, 0x0F0F},
          {"reset of DAC C", {{0x00000008, 1}}, 0x80000008, false, 0, 0x2A0001u, r, 0},
          {"a clear reset slot sends nothing, forced", {}, 0x80000007, true, 0, std::nullopt,
           kReset, 0},
          {"bit 1 of a reset slot sends nothing", {{0x20000006, 1}}, 0x80000006, false, 0,
           std::nullopt, kReset, 2},
          {"power-down of DACs A and C, mode 2",
           {{0x0000000A, 1}, {0x1000000A, 1}, {0x0800000A, 2}}, 0x8000000A, false, 0,
           0x200025u, pd, 0x25},
          {"power-down bits above bit 5 are not sent", {{0x8000000A, 0xFFC5}}, 0x8000000A,
           false, 0, 0x200005u,
           Dacs{dac(0, 0), dac(0, 0), dac(0, 0), dac(0, 0)}, 0xFFC5},
          {"register 0xB", {{0x1000000B, 1}}, 0x8000000B, false, kInvalidForDevice,
           std::nullopt, kReset, 0x4},
      });
}

// The AD5686 shifts its command by 20 and selects DACs with one bit each in 19:16, so DAC C is 4
// and 0xF means all four: command 3 gives 0x34BEEF and 0x3F4321. The update bit selects command 3
// instead of 1, and a reset is command 6 with data 0.
TEST(AdjustmentDacMaps, Ad5686WordsAndChipState) {
  Dacs b = kReset, c = kReset, d = kReset, pd = kReset, r = kReset, all = kReset;
  b[1] = dac(0x8000, 0x8000);
  c[2] = dac(0xBEEF, 0xBEEF);
  d[3] = dac(0x0F0F, 0);
  // Here each DAC has its own two mode bits: modes 1, 2, 3 and 0 for A to D pack into 00 11 10 01,
  // which is 0x39.
  pd = Dacs{dac(0, 0, 1), dac(0, 0, 2), dac(0, 0, 3), dac(0, 0, 0)};
  r[1].resets = 1;
  for (auto& x : all) x = dac(0x4321, 0x4321);
  runDacCases<Rig5686>(
      Form::kAd5686,
      {
          {"raw word to all four DACs", {{0x80000000, 0x3F4321}}, 0x80000000, false, 0,
           0x3F4321u, all, 0x3F4321},
          {"raw word through its three fields",
           {{0x00000000, 0xBEEF}, {0x02000000, 4}, {0x0A000000, 3}}, 0x80000000, false, 0,
           0x34BEEFu, c, 0x34BEEF},
          {"DAC B code and update", {{0x00000003, 0x8000}, {0x02000003, 1}}, 0x80000003,
           false, 0, 0x328000u, b, 0x8000},
          {"DAC D code without update", {{0x00000005, 0x0F0F}}, 0x80000005, false, 0,
           0x180F0Fu, d, 0x0F0F},
          {"reset of DAC B", {{0x00000007, 1}}, 0x80000007, false, 0, 0x620000u, r, 0},
          {"a clear reset slot sends nothing, forced", {}, 0x80000009, true, 0, std::nullopt,
           kReset, 0},
          {"power-down modes 1, 2, 3, 0",
           {{0x0000000A, 1}, {0x1000000A, 2}, {0x0800000A, 3}}, 0x8000000A, false, 0,
           0x400039u, pd, 0x39},
          {"register 0xB", {{0x8000000B, 0xF}}, 0x8000000B, false, kInvalidForDevice,
           std::nullopt, kReset, 0xF},
      });
}

// A raw word that is none of the chip's commands reaches the chip unchanged,
// and the chip reports it.
TEST(AdjustmentDacMaps, RawWordOutsideTheCommandsIsSentAndReported) {
  Rig5664 rig(Form::kAd5664);
  tStatus s;
  // The map does not check raw words, so the status stays at 0 and only the simulated chip objects
  // to the word.
  rig.map.write(0x80000000, 0x3F0000, false, s, 0);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(rig.words(), std::vector<uint32_t>{0x3F0000});
  const std::vector<std::string> v = host::takeViolations();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NE(v[0].find("0x3f0000"), std::string::npos) << v[0];
}

// writeDac as the adjustment-DAC bank does it: code and update, then flush;
// the update bit clears itself, so the same code is sent again next time.
TEST(AdjustmentDacMaps, DacValueRegisterAsTheBankDrivesIt) {
  Rig5686 rig(Form::kAd5686);
  for (int round = 0; round < 2; ++round) {
    tStatus s;
    // The setters change only the shadow, which is now 0x18000, and mark the register dirty; the
    // bus sees nothing before the flush.
    rig.map.dacB.setDACValue(0x8000, s).setUpdateDAC(true, s);
    EXPECT_EQ(rig.map.dacB.dirty, 1);
    rig.map.dacB.flush(s, false);
    EXPECT_EQ(s.getCode(), 0);
    // Bit 16 is gone after the flush while the code stays. Setting the bit again in the second
    // round is what causes the second 0x328000.
    EXPECT_EQ(rig.map.dacB.shadow, 0x8000u);
    EXPECT_EQ(rig.map.dacB.dirty, 0);
  }
  EXPECT_EQ(rig.words(), (std::vector<uint32_t>{0x328000, 0x328000}));
  EXPECT_EQ(rig.chip.dacs()[1], dac(0x8000, 0x8000));
}

// Nothing can be read: read and refresh refuse every id, refreshRegMap does
// nothing and reports nothing.
TEST(AdjustmentDacMaps, NothingIsRead) {
  Rig5664 rig(Form::kAd5664);
  // The ids cover whole registers, a read-side id, a single field, register 0xB and the offsets 1
  // and 0xC, which the maps do not have. All get the same code.
  for (uint32_t id : {0x80000000u, 0xC0000000u, 0x80000002u, 0x02000002u, 0x8000000Bu,
                      0x80000001u, 0x8000000Cu}) {
    tStatus r;
    // A refused read does not leave the value alone: the 7 must become 0.
    uint64_t v = 7;
    rig.map.read(id, v, r, 0);
    EXPECT_EQ(r.getCode(), kInvalid) << std::hex << id;
    EXPECT_EQ(v, 0u);
    tStatus f;
    rig.map.refresh(id, f, 0);
    EXPECT_EQ(f.getCode(), kInvalid) << std::hex << id;
  }
  tStatus s;
  rig.map.markDirtyRegMap();
  rig.map.refreshRegMap(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(rig.bus.transferCount(), 0u);
  // Each row holds an id, the room for fields, the expected code and count, then the types and
  // masks. Type 0 goes with one-bit fields and type 1 with wider ones. The same register asked for
  // through its read side is not supported.
  checkFormats(rig.map, {{0x8000000A, 8, 0, 5, {0, 0, 0, 0, 1}, {0x1, 0x2, 0x4, 0x8, 0x30}},
                         {0xC000000A, 8, kNotSupported, 0, {}, {}},
                         {0x80000001, 8, kNotSupported, 0, {}, {}},
                         {0x8000000C, 8, kNotSupported, 0, {}, {}}});
  Rig5686 other(Form::kAd5686);
  checkFormats(other.map,
               {{0x8000000A, 8, 0, 4, {1, 1, 1, 1}, {0x3, 0xC, 0x30, 0xC0}}});
}

// Once 0xB is dirty every flushRegMap writes what needs writing and ends with
// -52003; the register stays dirty.
TEST(AdjustmentDacMaps, RegisterBStaysDirty) {
  Rig5664 rig(Form::kAd5664);
  tStatus s;
  rig.map.set(0x8000000B, 1, s, 0);
  // Sets the code of DAC B without its update bit, so the walk sends command 0 with address 1:
  // 0x010077.
  rig.map.set(0x00000003, 0x77, s, 0);
  rig.map.flushRegMap(false, s);
  EXPECT_EQ(s.getCode(), kInvalidForDevice);
  EXPECT_EQ(rig.words(), std::vector<uint32_t>{0x010077});
  EXPECT_EQ(rig.map.register0B.dirty, 1);
  rig.bus.clearTransfers();
  tStatus again;
  rig.map.flushRegMap(false, again);
  EXPECT_EQ(again.getCode(), kInvalidForDevice);
  // The DAC slot was cleaned by the first walk, so only 0xB is still dirty, and it fails without a
  // transfer.
  EXPECT_EQ(rig.bus.transferCount(), 0u);
  // markDirtyRegMap: every slot is attempted, in address order.
  Rig5686 all(Form::kAd5686);
  tStatus m;
  // All shadows are still 0, so the walk sends the bare commands: command 1 for the DAC slots,
  // with selection bits 1, 2, 4 and 8, and command 4 for power-down.
  all.map.markDirtyRegMap();
  all.map.flushRegMap(false, m);
  EXPECT_EQ(m.getCode(), kInvalidForDevice);
  // The raw slot, four DAC slots and power-down send; the clear reset slots do not.
  EXPECT_EQ(all.words(),
            (std::vector<uint32_t>{0x000000, 0x110000, 0x120000, 0x140000, 0x180000, 0x400000}));
  host::takeViolations();   // the raw zero word is no command of the AD5686
}

TEST(AdjustmentDacMaps, CountsVersionsAndIdSweeps) {
  for (const pix::tMapTable* t : {&tAd5664RegMap::kTable, &tAd5686RegMap::kTable}) {
    // Offset 0 and offsets 2 to 0xB.
    EXPECT_EQ(t->registerCount, 11u);
    EXPECT_STREQ(t->version, "21.8.0f113");
    EXPECT_STREQ(t->oldestCompatibleVersion, "1.0.0a0");
    EXPECT_EQ(t->startDirty, 0);
  }
  // The terms are the raw slot, four DAC slots, four reset slots, power-down and 0xB. The AD5664
  // has two fields in each reset slot and five in power-down; the AD5686 has one and four.
  EXPECT_EQ(fieldCount(dacTable(Form::kAd5664)), 3u + 8 + 8 + 5 + 4);
  EXPECT_EQ(fieldCount(dacTable(Form::kAd5686)), 3u + 8 + 4 + 4 + 4);
  EXPECT_EQ(tAd5664RegMap::kWriteFieldCount, 28u);
  EXPECT_EQ(tAd5686RegMap::kWriteFieldCount, 23u);
  EXPECT_EQ(tAd5664RegMap::kReadFieldCount + tAd5686RegMap::kReadFieldCount, 0u);
  Rig5664 a(Form::kAd5664, false);
  Rig5686 b(Form::kAd5686, false);
  const ExpectedTable t64 = dacTable(Form::kAd5664), t86 = dacTable(Form::kAd5686);
  checkLayouts(a.map, t64);
  checkLayouts(b.map, t86);
  Options unreadable;
  unreadable.unreadable = true;
  // A clear reset slot sends nothing, so an accepted flush makes at most one transfer.
  sweep(a.map, t64, sweepOffsets(t64, 1), [&a] {
    // Returns the number of transfers since the last call and clears the log, so each step of the
    // sweep sees only its own traffic.
    const size_t n = a.bus.transferCount();
    a.bus.clearTransfers();
    return n;
  }, unreadable, false);
  sweep(b.map, t86, sweepOffsets(t86, 1), [&b] {
    const size_t n = b.bus.transferCount();
    b.bus.clearTransfers();
    return n;
  }, unreadable, false);
}

// The accessors alone, helpers included.
TEST(AdjustmentDacAccessors, WordsByIndex) {
  struct Case {
    Form form;
    uint32_t index, value;
    int64_t code;
    std::optional<uint32_t> word;
  };
  // The index is the register offset, so index 7 is the reset of DAC B. Bit 16 of a DAC slot picks
  // the command: 0x1ABCD at index 2 becomes 0x18ABCD, and without the bit 0x00ABCD. Power-down
  // keeps 6 bits on the AD5664 and 16 on the AD5686.
  const Case cases[] = {
      {Form::kAd5664, 7, 0, 0, std::nullopt},
      {Form::kAd5664, 7, 1, 0, 0x290001},
      {Form::kAd5686, 7, 0, 0, std::nullopt},
      {Form::kAd5686, 7, 1, 0, 0x620000},
      {Form::kAd5664, 2, 0x1ABCD, 0, 0x18ABCD},
      {Form::kAd5664, 2, 0x0ABCD, 0, 0x00ABCD},
      {Form::kAd5686, 3, 0x18000, 0, 0x328000},
      {Form::kAd5686, 9, 1, 0, 0x680000},
      {Form::kAd5664, 10, 0xFFFF, 0, 0x20003F},
      {Form::kAd5686, 10, 0x1FFFF, 0, 0x40FFFF},
      {Form::kAd5664, 1, 5, kInvalidForDevice, std::nullopt},
      {Form::kAd5664, 11, 5, kInvalidForDevice, std::nullopt},
      {Form::kAd5686, 11, 5, kInvalidForDevice, std::nullopt},
      {Form::kAd5686, 200, 5, kInvalidForDevice, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.form == Form::kAd5664 ? "AD5664" : "AD5686")
                                    << " index " << c.index);
    host::SimulatedSpiBus bus;
    vqtest::SpiBusStandIn spi{bus};
    tStatus s;
    if (c.form == Form::kAd5664) {
      vqzorvikkbd::AD5664MemoryAccessor a(&spi, 2);
      a.write(c.index, c.value, s);
    } else {
      vqzorvikkbd::AD5686MemoryAccessor a(&spi, 2);
      a.write(c.index, c.value, s);
    }
    EXPECT_EQ(s.getCode(), c.code);
    const std::vector<host::SpiTransfer> t = bus.transfers();
    ASSERT_EQ(t.size(), c.word ? 1u : 0u);
    if (c.word) {
      EXPECT_EQ(t[0], (host::SpiTransfer{2, true, 0, *c.word, false}));
    }
  }
  host::SimulatedSpiBus bus;
  vqtest::SpiBusStandIn spi{bus};
  vqzorvikkbd::AD5664MemoryAccessor a64(&spi, 2);
  vqzorvikkbd::AD5686MemoryAccessor a86(&spi, 2);
  tStatus s;
  // encodeCommand only builds the word and sends nothing. Data is cut to 16 bits, so 0x12345 goes
  // in as 0x2345.
  EXPECT_EQ(a64.encodeCommand(3, 1, 0x12345, s), 0x192345u);
  EXPECT_EQ(a86.encodeCommand(3, 2, 0x12345, s), 0x322345u);
  // The AD5664 helper takes the DAC's number and the AD5686 helper its selection bit: 3 and 8 both
  // reset DAC D.
  a64.softwareReset(3, 1, s);
  a64.softwareReset(3, 2, s);   // bit 0 clear: nothing
  a86.softwareReset(8, 1, s);
  a64.powerDown(0x15, s);
  a86.powerDown(0xAA, s);
  a64.writeRaw(0x123456, s);
  std::vector<uint32_t> words;
  for (const host::SpiTransfer& t : bus.transfers()) words.push_back(t.value);
  EXPECT_EQ(words, (std::vector<uint32_t>{0x2B0001, 0x680000, 0x200015, 0x4000AA, 0x123456}));
  tStatus failed;
  failed.code = kInvalid;
  // With an error already in the status the encoder returns 0 and a write sends nothing, so the
  // count stays at the five words checked above.
  EXPECT_EQ(a64.encodeCommand(3, 1, 1, failed), 0u);
  a86.write(2, 1, failed);
  EXPECT_EQ(bus.transferCount(), 5u);
}

}  // namespace
