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

struct Channel {
  explicit Channel(uint32_t caps = 0x1F, uint64_t register20 = 0x0000000300000007ull) : r(layout(caps)) {
    r.fpga.channel(0).setRegister20(register20);
    EXPECT_EQ(r.bringUp(), 0);
    tStatus s;
    engine = r.engines->getChannelEngine(0, s);
    EXPECT_NE(engine, nullptr);
    from = r.mark();
  }
  static EngineLayout layout(uint32_t caps) {
    EngineLayout l = EngineLayout::oneChannel();
    l.channelCapabilities = {caps};
    return l;
  }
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
  settings.masterFlag = true;
  c.engine->deployChannelSettings(&settings);
  c.engine->commit(false, s);
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(10, 0x100)}));
  // A forced commit skips only the comparison.
  c.engine->commit(true, s);
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(7, 0), Wr(7, 1), Wr(7, 2), Wr(7, 3)}));
  EXPECT_EQ(s.getCode(), 0);
}

TEST_F(ChannelTest, ResamplerFieldsOnlyWithTheCapability) {
  vqzorvikkbdtypes::ResamplerSettings zeroDivisor{0x123456789ull, 0, 5, 6, 7};
  {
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
    EXPECT_EQ(s.getCode(), -52005);
    // Registers 17 to 30 are written, 25 is not.
    EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(17, 0x123456789ull), Wr(18, 0), Wr(19, 5),
                                                   Wr(31, 7), Wr(30, 6)}));
    vqzorvikkbdtypes::ResamplerSettings good{0x123456789ull, 3, 5, 6, 7};
    c.engine->deployResamplerSettings(&good);
    c.engine->commit(false, s = tStatus());
    EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(18, 3), Wr(25, 0x123456789ull / 3)}));
  }
}

TEST_F(ChannelTest, SoftwareTriggers) {
  Channel c;
  tStatus s;
  for (uint32_t n : {0u, 4u, 5u, 4u}) c.r.engines->sendSoftwareTrigger(0, n, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(9, 1), Wr(9, 16), Wr(9, 16)}));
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
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(5, 0x11234)}));
  c.engine->commit(false, s);
  EXPECT_TRUE(c.since().empty());
  EXPECT_EQ(c.r.fpga.channel(0).fixedDacCode(), 0x1234);
  c.engine->disableFixedDac(s);
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(5, 0x1234)}));
  EXPECT_EQ(s.getCode(), 0);
}

TEST_F(ChannelTest, WithoutCapabilitiesNothingIsWritten) {
  Channel c(0x00);
  tStatus s;
  NcoSettings nco{};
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
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Wr(6, r6 | (1ull << 48)), Wr(6, r6)}));
  // The same table again marks nothing.
  const uint32_t same[4] = {9, 2, 3, 4};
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

// All ones in register 20's high half: a table of length 0, so no entry is
// ever written, not even entry 0 from the settings.
TEST_F(ChannelTest, EmptyNcoTableAcceptsOnlyCountZeroAndWritesNoEntry) {
  Channel c(0x1F, 0xFFFFFFFF00000007ull);
  tStatus s;
  EXPECT_EQ(c.engine->nco().getTableLength(), 0u);
  const uint32_t word = 1;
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
  c.engine->commit(true, s);
  EXPECT_TRUE(c.since().empty());
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(c.r.fpga.channel(0).tableWrites(), 0u);
  EXPECT_TRUE(host::takeViolations().empty()) << "the block saw a table index past the length";
}

TEST_F(ChannelTest, CalculationStrobe) {
  struct Case {
    std::optional<uint64_t> doneAfterNs;
    int64_t code;
  };
  const Case cases[] = {{0, 0}, {900000, 0}, {std::nullopt, -52007}};
  for (const Case& k : cases) {
    Channel c;
    c.r.fpga.channel(0).calculationDoneAfterNs = k.doneAfterNs;
    tStatus s;
    c.engine->runCalculation(s);
    EXPECT_EQ(s.getCode(), k.code);
    const auto got = c.since();
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(std::vector<BlockAccess>(got.begin(), got.begin() + 4),
              (std::vector<BlockAccess>{Wr(23, 0xfadd2f1aa0ull), Wr(21, 0), Wr(21, 1), Wr(21, 0)}));
    for (size_t i = 4; i < got.size(); ++i) EXPECT_EQ(got[i], Rd(22));
    EXPECT_EQ(c.r.fpga.channel(0).calculations(), 1u);
    // Register 23 again: unchanged, not written.
    c.engine->runCalculation(s = tStatus());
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
  EXPECT_EQ(d.high, 0x11111111u);
  EXPECT_EQ(d.low, 0x22222222u);
  EXPECT_EQ(d.delay.raw, 0xfadd2f1aa0ull);
  EXPECT_EQ(d.delay.format.wordLength, 64);
  EXPECT_EQ(d.delay.format.integerWordLength, 32);
  EXPECT_EQ(c.since(), (std::vector<BlockAccess>{Rd(35), Rd(34), Rd(33)}));
}

}  // namespace
