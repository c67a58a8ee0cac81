// A channel's generation engine with its fixed-DAC and NCO parts, on the
// channel block model: what each commit, start and strobe writes.
#include <gtest/gtest.h>

#include <vector>

#include "engineRig.h"
#include "host/violations.h"

namespace {

using host::EngineLayout;
using nVQKORAS100::tStatus;
using vqtest::BlockAccess;
using vqtest::EngineRig;
using vqtest::Rd;
using vqtest::Wr;
using vqzorvikkbd::ZorvikVqWavoEngine;
using vqzorvikkbdtypes::NcoSettings;

using ChannelTest = vqtest::EngineTest;

// Each test builds its own Channel: a one-channel rig brought up without error, the engine of
// channel 0, and a position in the access log. Calls go to the engine, and since() then shows
// which register accesses they caused.
struct Channel {
  // Register 20 must be set before bringUp(), because later logs show no read of it. Its halves
  // hold sizes less one: in the default, 7 in the low half gives geometry 8 and 3 in the high half
  // gives a table of 4 words.
  explicit Channel(uint32_t caps = 0x1F, uint64_t register20 = 0x0000000300000007ull) : r(layout(caps)) {
    r.fpga.channel(0).setRegister20(register20);
    EXPECT_EQ(r.bringUp(), 0);
    tStatus s;
    engine = r.engines->getChannelEngine(0, s);
    EXPECT_NE(engine, nullptr);
    // Marked last, so the register traffic of bring-up does not show up in the first since().
    from = r.mark();
  }
  // The tests use three capability words: 0x1F for everything they need, 0x0F to take away bit 4
  // and with it the resampler registers, and 0x00, where the NCO and fixed-DAC calls write nothing
  // either.
  static EngineLayout layout(uint32_t caps) {
    EngineLayout l = EngineLayout::oneChannel();
    l.channelCapabilities = {caps};
    return l;
  }
  // Reading the log also moves the mark, so each access is returned once. Calling it and dropping
  // the result therefore clears the log before the next step.
  std::vector<BlockAccess> since() {
    auto out = r.accesses(2201, 0, from);
    from = r.mark();
    return out;
  }
  EngineRig r;
  ZorvikVqWavoEngine* engine = nullptr;
  uint64_t from = 0;
};

TEST_F(ChannelTest, CommitsWriteOnlyWhatChanged) {
  Channel c;
  tStatus s;
  c.engine->commit(false, s);
  c.engine->commit(false, s);
  EXPECT_TRUE(c.since().empty());
  // Only the master flag: one write of register 10.
  vqzorvikkbdtypes::VqWavoEngineSettings settings = c.engine->settings();
  // Starting from the engine's current settings keeps every other field equal to the committed
  // copy, so the comparison sees the master flag alone.
  settings.masterFlag = true;
  c.engine->deployChannelSettings(&settings);
  c.engine->commit(false, s);
  // The flag is bit 8 of register 10, above the master channel, which is still 0 here.
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(10, 0x100)}));
  // A forced commit skips only the comparison.
  c.engine->commit(true, s);
  // Forcing repeats the four NCO table entries, but not register 10, which already holds 0x100.
  // Each write to register 7 has the entry's index in the low bits and its word from bit 14 up;
  // the words are all 0, so only the indices 0 to 3 remain.
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(7, 0), Wr(7, 1), Wr(7, 2), Wr(7, 3)}));
  EXPECT_EQ(s.getCode(), 0);
}

// A record with a distinct value in every field, then each field changed
// alone: every field reaches its own register and bits (values masked to
// their fields), in the commit's order, and each takes part in the
// comparison that decides whether anything is written.
TEST_F(ChannelTest, EverySettingsFieldReachesItsRegisterAndDecidesTheCommit) {
  using Settings = vqzorvikkbdtypes::VqWavoEngineSettings;
  constexpr uint64_t k48 = 0xFFFFFFFFFFFFull;
  Settings full{};
  full.pathSelect.pathSelect = 0x1A5;   // only the low byte reaches register 8
  full.pathSelect.pathFlag = 1;
  full.masterChannel = 0x42;
  full.masterFlag = 1;
  full.correction.gain = 0x1234;
  full.correction.offset = 0x89ABCDEF;
  full.reg14Flag = 1;
  full.reg14Value = 0x5678;
  full.reg15Flag = 1;
  full.reg15Value = 0x9ABC;
  full.resampler.ratio = 0xFFFF123456789ABCull;   // bits above 47 dropped at register 17
  full.resampler.ratioDivisor = 0x11;
  full.resampler.reg19Value = 0x4ABCD;            // 18 bits kept
  full.resampler.reg30Value = 0x7DEF1;            // 18 bits kept
  full.resampler.reg31Value = 0xBEEF;
  full.reg32Value = 0x5D;
  // The whole 64-bit ratio is divided and only the result is cut to 48 bits. With 0x11 the dropped
  // top bits divide evenly into 0xF0F000000000000, which the mask removes, so cutting first would
  // give the same number. The ratioDivisor row tells the two apart: with 0x22 those top bits leave
  // bit 47 set in the quotient.
  const uint64_t quotient = (0xFFFF123456789ABCull / 0x11) & k48;

  Channel c;
  tStatus s;
  c.engine->deployChannelSettings(&full);
  c.engine->commit(false, s);
  ASSERT_EQ(s.getCode(), 0);
  // The order is not numeric: 16 comes before 10, 32 before 17, 31 before 30, and the quotient in
  // 25 is last. Flags sit just above their values, so 0x5678 with its flag at bit 16 becomes
  // 0x15678, and 0x42 with its flag at bit 8 becomes 0x142. The offset starts at bit 16, above the
  // gain.
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{
                           Wr(8, 0xA5), Wr(16, 1), Wr(10, 0x142),
                           Wr(11, 0x1234 | (0x89ABCDEFull << 16)), Wr(14, 0x15678),
                           Wr(15, 0x19ABC), Wr(32, 0x5D), Wr(17, 0x123456789ABCull),
                           Wr(18, 0x11), Wr(19, 0x0ABCD), Wr(31, 0xBEEF), Wr(30, 0x3DEF1),
                           Wr(25, quotient)}));

  // The expected writes are a list because ratio and ratioDivisor each change two registers: their
  // own and the quotient in 25.
  struct Row {
    const char* field;
    void (*change)(Settings&);
    std::vector<BlockAccess> writes;
  };
  const Row rows[] = {
      {"pathSelect", [](Settings& x) { x.pathSelect.pathSelect = 0x15A; }, {Wr(8, 0x5A)}},
      {"pathFlag", [](Settings& x) { x.pathSelect.pathFlag = 0; }, {Wr(16, 0)}},
      {"masterChannel", [](Settings& x) { x.masterChannel = 0x43; }, {Wr(10, 0x143)}},
      {"masterFlag", [](Settings& x) { x.masterFlag = 0; }, {Wr(10, 0x42)}},
      {"gain", [](Settings& x) { x.correction.gain = 0x4321; },
       {Wr(11, 0x4321 | (0x89ABCDEFull << 16))}},
      {"offset", [](Settings& x) { x.correction.offset = 0x12345678; },
       {Wr(11, 0x1234 | (0x12345678ull << 16))}},
      {"reg14Flag", [](Settings& x) { x.reg14Flag = 0; }, {Wr(14, 0x5678)}},
      {"reg14Value", [](Settings& x) { x.reg14Value = 0x1111; }, {Wr(14, 0x11111)}},
      {"reg15Flag", [](Settings& x) { x.reg15Flag = 0; }, {Wr(15, 0x9ABC)}},
      {"reg15Value", [](Settings& x) { x.reg15Value = 0x2222; }, {Wr(15, 0x12222)}},
      {"reg32Value", [](Settings& x) { x.reg32Value = 0xA6; }, {Wr(32, 0xA6)}},
      {"ratio", [](Settings& x) { x.resampler.ratio = 0x654321FEDCBAull; },
       {Wr(17, 0x654321FEDCBAull), Wr(25, 0x654321FEDCBAull / 0x11)}},
      {"ratioDivisor", [](Settings& x) { x.resampler.ratioDivisor = 0x22; },
       {Wr(18, 0x22), Wr(25, (0xFFFF123456789ABCull / 0x22) & k48)}},
      {"reg19Value", [](Settings& x) { x.resampler.reg19Value = 0x12345; }, {Wr(19, 0x12345)}},
      {"reg31Value", [](Settings& x) { x.resampler.reg31Value = 0xCAFE; }, {Wr(31, 0xCAFE)}},
      {"reg30Value", [](Settings& x) { x.resampler.reg30Value = 0x23456; }, {Wr(30, 0x23456)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    // Each row starts from a fresh copy of full, so changes do not add up from row to row.
    Settings changed = full;
    row.change(changed);
    c.engine->deployChannelSettings(&changed);
    c.engine->commit(false, s);
    EXPECT_EQ(s.getCode(), 0);
    EXPECT_EQ(c.since(), row.writes);
    c.engine->deployChannelSettings(&full);   // back for the next row
    c.engine->commit(false, s);
    // Restoring full writes registers too; dropping that log leaves the next row only its own
    // writes.
    c.since();
  }
}

TEST_F(ChannelTest, ResamplerFieldsOnlyWithTheCapability) {
  // The initialisers are positional: ratio, a divisor of 0, then 5, 6 and 7 for registers 19, 30
  // and 31.
  vqzorvikkbdtypes::ResamplerSettings zeroDivisor{0x123456789ull, 0, 5, 6, 7};
  {
    // Without bit 4 the zero divisor is not even an error: the commit returns 0, and neither a
    // read nor a write touches the resampler registers.
    Channel c(0x0F);
    tStatus s;
    c.engine->deployResamplerSettings(&zeroDivisor);
    c.engine->commit(false, s);
    EXPECT_EQ(s.getCode(), 0);
    for (const BlockAccess& a : c.r.accesses(2201, 0)) {
      EXPECT_TRUE(a.reg != 17 && a.reg != 18 && a.reg != 19 && a.reg != 25 && a.reg != 30 &&
                  a.reg != 31)
          << a.reg;
    }
  }
  {
    Channel c(0x1F);
    tStatus s;
    c.engine->deployResamplerSettings(&zeroDivisor);
    c.engine->commit(false, s);
    // The zero divisor is reported only after the other resampler registers have been written, so
    // an error here does not mean that the hardware is unchanged.
    EXPECT_EQ(s.getCode(), -52005);
    // Registers 17 to 30 are written, 25 is not.
    EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(17, 0x123456789ull), Wr(18, 0), Wr(19, 5),
                                                   Wr(31, 7), Wr(30, 6)}));
    vqzorvikkbdtypes::ResamplerSettings good{0x123456789ull, 3, 5, 6, 7};
    c.engine->deployResamplerSettings(&good);
    // Assigning a fresh tStatus in the argument clears the -52005 left by the failed commit.
    c.engine->commit(false, s = tStatus());
    // Only the divisor and the quotient are written, which shows that the failed commit had
    // already recorded 17, 19, 30 and 31 as written.
    EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(18, 3), Wr(25, 0x123456789ull / 3)}));
  }
}

TEST_F(ChannelTest, SoftwareTriggers) {
  Channel c;
  tStatus s;
  // Trigger n is written as 1 shifted left by n, so 4 gives 16. Number 5 is past the last trigger:
  // it writes nothing and leaves the status at 0.
  for (uint32_t n : {0u, 4u, 5u, 4u}) c.r.engines->sendSoftwareTrigger(0, n, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(9, 1), Wr(9, 16), Wr(9, 16)}));
  // A trigger is an event, not a setting, so the second 4 is written again although the value is
  // the same.
  EXPECT_EQ(c.r.fpga.channel(0).triggers(4), 2u);
}

TEST_F(ChannelTest, FixedDac) {
  Channel c;
  tStatus s;
  // Enabling before any commit: code 0 with bit 16.
  c.engine->enableFixedDac(s);
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(5, 0x10000)}));
  c.engine->deployFixedDacEngineSettings(0x1234);
  c.engine->commit(false, s);
  // The commit keeps the enable bit set by the earlier call and puts the new code below it:
  // 0x10000 | 0x1234.
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(5, 0x11234)}));
  c.engine->commit(false, s);
  EXPECT_TRUE(c.since().empty());
  EXPECT_EQ(c.r.fpga.channel(0).fixedDacCode(), 0x1234);
  c.engine->disableFixedDac(s);
  // Disabling clears bit 16 only; the code 0x1234 stays in the register.
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(5, 0x1234)}));
  EXPECT_EQ(s.getCode(), 0);
}

TEST_F(ChannelTest, WithoutCapabilitiesNothingIsWritten) {
  Channel c(0x00);
  tStatus s;
  NcoSettings nco{};
  // A non-zero word and a non-zero DAC code give the commit something to write, so an empty log is
  // due to the missing capabilities and not to unchanged settings.
  nco.reg6Word = 5;
  c.engine->deployNcoSettings(&nco);
  c.engine->deployFixedDacEngineSettings(7);
  c.engine->commit(false, s);
  c.engine->startNco(s);
  c.engine->enableFixedDac(s);
  c.engine->disableFixedDac(s);
  c.engine->stopNco(s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_TRUE(c.since().empty());
}

TEST_F(ChannelTest, NcoSettingsTableAndRunBit) {
  Channel c;   // geometry 8, table of 4 words
  tStatus s;
  EXPECT_EQ(c.engine->nco().getGeometryValue(), 8u);
  EXPECT_EQ(c.engine->nco().getTableLength(), 4u);
  // Bit 18 of the first word does not reach the register: 0x40001 is written as 1.
  const uint32_t table[4] = {0x40001, 2, 3, 4};
  c.engine->deployNcoBuffer(table, 4, s);
  NcoSettings nco{};
  nco.reg6Word = 0xFFFF123456789ABCull;   // bits above 47 dropped
  nco.reg12Word = 0x3FFFFF;
  nco.reg26WordA = 1;
  nco.reg26ByteB = 0xFF;
  nco.tableWord0 = 9;
  nco.flag49 = true;
  nco.flag52 = true;
  c.engine->deployNcoSettings(&nco);
  c.engine->commit(false, s);
  EXPECT_EQ(s.getCode(), 0);
  const uint64_t r6 = 0x123456789ABCull | (1ull << 49) | (1ull << 52);
  // Entry 0 is written twice in this commit, first with 1 from the buffer and at the end with 9
  // from tableWord0. Registers 27 to 29 were left at zero and do not appear.
  EXPECT_EQ(c.since(),
            (std::vector<BlockAccess>{Wr(7, 0 | (1ull << 14)), Wr(7, 1 | (2ull << 14)),
                                      Wr(7, 2 | (3ull << 14)), Wr(7, 3 | (4ull << 14)),
                                      Wr(6, r6), Wr(12, 0x1FFFFF), Wr(26, (1ull << 1) | (0xFFull << 43)),
                                      Wr(7, 0 | (9ull << 14))}));
  // Entry 0 replaced by tableWord0 in the kernel copy and the hardware.
  EXPECT_EQ(c.engine->nco().getTable()[0], 9u);
  EXPECT_EQ(c.r.fpga.channel(0).tableWord(0), 9u);
  // Start and stop change only bit 48.
  c.engine->startNco(s);
  c.engine->stopNco(s);
  // Both calls write the whole of register 6, so the 48-bit word and flags 49 and 52 must be
  // carried along.
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(6, r6 | (1ull << 48)), Wr(6, r6)}));
  // The same table again marks nothing.
  const uint32_t same[4] = {9, 2, 3, 4};
  // The comparison is with the kept copy, whose entry 0 is now 9, not with the buffer passed
  // first.
  c.engine->deployNcoBuffer(same, 4, s);
  c.engine->commit(false, s);
  EXPECT_TRUE(c.since().empty());
  // Wrong length or no table: -52005, nothing changes.
  for (uint64_t count : {3ull, 5ull}) {
    tStatus t;
    c.engine->deployNcoBuffer(same, count, t);
    EXPECT_EQ(t.getCode(), -52005);
  }
  tStatus t;
  c.engine->deployNcoBuffer(nullptr, 4, t);
  EXPECT_EQ(t.getCode(), -52005);
}

// Every field of the NCO settings registers, each value masked to its
// field, then each field of registers 26 to 29 changed alone.
TEST_F(ChannelTest, EveryNcoSettingsFieldReachesItsBits) {
  NcoSettings full{};
  full.reg6Word = 0xF000111122223333ull;
  full.reg12Word = 0xFFABCDE;     // 21 bits kept
  full.reg26WordA = 0x3ABCD;      // 17 bits kept
  full.reg26ByteA = 0xC3;
  full.reg26WordB = 0x25A5A;      // 17 bits kept
  full.reg26ByteB = 0x96;
  full.reg27Word = 0xE00012345678ABCDull;
  full.reg28Word = 0x1FEDCBA987654321ull;
  full.reg29Word = 0x0000135724680ACEull;
  full.flag49 = true;
  full.flag50 = true;
  full.flag51 = true;
  // Packs register 26 from bit 1 up without gaps: 17 bits at 1, 8 at 18, 17 at 26 and 8 at 43. It
  // does not mask, so callers pass words already cut to 17 bits, such as 0x05A5A for 0x25A5A.
  const auto reg26 = [](uint64_t wordA, uint64_t byteA, uint64_t wordB, uint64_t byteB) {
    return (wordA << 1) | (byteA << 18) | (wordB << 26) | (byteB << 43);
  };
  Channel c;
  tStatus s;
  c.engine->deployNcoSettings(&full);
  c.engine->commit(false, s);
  ASSERT_EQ(s.getCode(), 0);
  // Bit 48 stays clear because the NCO was not started. No table entry was changed, so register 7
  // is absent.
  EXPECT_EQ(c.since(),
            (std::vector<BlockAccess>{
                Wr(6, 0x111122223333ull | (1ull << 49) | (1ull << 50) | (1ull << 51)),
                Wr(12, 0x1ABCDE), Wr(26, reg26(0x1ABCD, 0xC3, 0x05A5A, 0x96)),
                Wr(27, 0x12345678ABCDull), Wr(28, 0xCBA987654321ull), Wr(29, 0x135724680ACEull)}));

  struct Row {
    const char* field;
    void (*change)(NcoSettings&);
    BlockAccess write;
  };
  // The values for registers 27 to 29 set bit 47 as well as low bits, so a field cut short at the
  // top would show.
  const Row rows[] = {
      {"reg26WordA", [](NcoSettings& x) { x.reg26WordA = 0x00001; },
       Wr(26, reg26(0x00001, 0xC3, 0x05A5A, 0x96))},
      {"reg26ByteA", [](NcoSettings& x) { x.reg26ByteA = 0x3C; },
       Wr(26, reg26(0x1ABCD, 0x3C, 0x05A5A, 0x96))},
      {"reg26WordB", [](NcoSettings& x) { x.reg26WordB = 0x0A5A5; },
       Wr(26, reg26(0x1ABCD, 0xC3, 0x0A5A5, 0x96))},
      {"reg26ByteB", [](NcoSettings& x) { x.reg26ByteB = 0x69; },
       Wr(26, reg26(0x1ABCD, 0xC3, 0x05A5A, 0x69))},
      {"reg27Word", [](NcoSettings& x) { x.reg27Word = 0x800000000001ull; },
       Wr(27, 0x800000000001ull)},
      {"reg28Word", [](NcoSettings& x) { x.reg28Word = 0x800000000002ull; },
       Wr(28, 0x800000000002ull)},
      {"reg29Word", [](NcoSettings& x) { x.reg29Word = 0x800000000003ull; },
       Wr(29, 0x800000000003ull)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    NcoSettings changed = full;
    row.change(changed);
    c.engine->deployNcoSettings(&changed);
    c.engine->commit(false, s);
    EXPECT_EQ(s.getCode(), 0);
    // Exactly one write: a change in one part of register 26 rewrites that register, and the other
    // registers stay untouched.
    EXPECT_EQ(c.since(), std::vector<BlockAccess>{row.write});
    c.engine->deployNcoSettings(&full);   // back for the next row
    c.engine->commit(false, s);
    c.since();
  }
}

// All ones in register 20's high half: a table of length 0, so no entry is
// ever written, not even entry 0 from the settings.
TEST_F(ChannelTest, EmptyNcoTableAcceptsOnlyCountZeroAndWritesNoEntry) {
  // The length is the high half plus one in 32 bits, so 0xFFFFFFFF wraps to 0.
  Channel c(0x1F, 0xFFFFFFFF00000007ull);
  tStatus s;
  EXPECT_EQ(c.engine->nco().getTableLength(), 0u);
  const uint32_t word = 1;
  // The count must equal the table length, so 0 is right here even with a valid pointer, and 1 is
  // refused.
  c.engine->deployNcoBuffer(&word, 0, s);
  EXPECT_EQ(s.getCode(), 0);
  tStatus wrong;
  c.engine->deployNcoBuffer(&word, 1, wrong);
  EXPECT_EQ(wrong.getCode(), -52005);
  NcoSettings nco{};
  nco.reg6Word = 5;
  nco.tableWord0 = 9;
  nco.flag52 = true;
  c.engine->deployNcoSettings(&nco);
  c.engine->commit(false, s);
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(6, 5 | (1ull << 52))}));
  // With a table of 4 words a forced commit writes four entries; with length 0 it has none to
  // write.
  c.engine->commit(true, s);
  EXPECT_TRUE(c.since().empty());
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(c.r.fpga.channel(0).tableWrites(), 0u);
  EXPECT_TRUE(host::takeViolations().empty()) << "the block saw a table index past the length";
}

TEST_F(ChannelTest, CalculationStrobe) {
  // A doneAfterNs without a value stands for a calculation that never finishes.
  struct Case {
    std::optional<uint64_t> doneAfterNs;
    int64_t code;
  };
  // The wait lasts 1000000 ns, so 900000 still succeeds and only the calculation that never ends
  // gives -52007.
  const Case cases[] = {{0, 0}, {900000, 0}, {std::nullopt, -52007}};
  for (const Case& k : cases) {
    Channel c;
    c.r.fpga.channel(0).calculationDoneAfterNs = k.doneAfterNs;
    if (!k.doneAfterNs) c.r.rig.model.setCompletion(0, vqtest::kSlowPortNs);
    // A separate mark, so that the read times can be fetched without moving the one since() uses.
    const uint64_t from = c.r.mark();
    tStatus s;
    c.engine->runCalculation(s);
    EXPECT_EQ(s.getCode(), k.code);
    if (!k.doneAfterNs) {
      vqtest::expectALastReadPastTheDeadline(c.r.readTimes(2201, 0, 22, from), 1000000);
    }
    const auto got = c.since();
    // Four writes and at least one poll; an assertion, because the range built next needs four
    // elements.
    ASSERT_GE(got.size(), 5u);
    // Register 23 is set before the strobe, and register 21 goes 0, 1, 0, which the block counts
    // as one calculation.
    EXPECT_EQ(std::vector<BlockAccess>(got.begin(), got.begin() + 4),
              (std::vector<BlockAccess>{Wr(23, 0xfadd2f1aa0ull), Wr(21, 0), Wr(21, 1), Wr(21, 0)}));
    for (size_t i = 4; i < got.size(); ++i) EXPECT_EQ(got[i], Rd(22));
    EXPECT_EQ(c.r.fpga.channel(0).calculations(), 1u);
    // Register 23 again: unchanged, not written.
    c.engine->runCalculation(s = tStatus());
    // This holds after the timeout as well: register 23 was recorded as written, so the second run
    // begins with the strobe.
    EXPECT_EQ(c.since().front(), Wr(21, 0));
  }
}

TEST_F(ChannelTest, StateAndDelay) {
  Channel c;
  c.r.fpga.channel(0).setHardwareState(0xA5);
  c.r.fpga.channel(0).setValue(34, 0x1111111122222222ull);
  c.r.fpga.channel(0).setValue(33, 0xfadd2f1aa0ull);
  tStatus s;
  EXPECT_EQ(c.r.engines->getHardwareState(0, s), 0xA5);
  vqzorvikkbdtypes::GenerationEngineDelay d{};
  c.engine->getGenerationEngineDelay(&d, s);
  EXPECT_EQ(s.getCode(), 0);
  // Register 34 carries both words, high in bits 32 to 63 and low in bits 0 to 31.
  EXPECT_EQ(d.high, 0x11111111u);
  EXPECT_EQ(d.low, 0x22222222u);
  EXPECT_EQ(d.delay.raw, 0xfadd2f1aa0ull);
  EXPECT_EQ(d.delay.format.wordLength, 64);
  EXPECT_EQ(d.delay.format.integerWordLength, 32);
  // One read for each value and no writes: 35 for the state, then 34 before 33 for the delay.
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Rd(35), Rd(34), Rd(33)}));
}

}  // namespace
