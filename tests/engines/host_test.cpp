// The engine host on the board's engine blocks: bring-up, counts and
// agreement queries, starting and stopping generation per session.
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
using vqzorvikkbd::ZorvikHXFpga;

constexpr int64_t code(uint32_t c) { return static_cast<int32_t>(c); }
constexpr int64_t kNoEngine = code(0xbffa40bcu);
constexpr uint64_t A = 0x1000;   // two sessions' keys
constexpr uint64_t B = 0x2000;

using EnginesTest = vqtest::EngineTest;

// A channel's reset on the block: capability and geometry reads,
// the forced commit writing only registers whose value is not 0 (gain,
// master channel on channels other than 0, the resampler's ratio, divisor
// and quotient), then the NCO table written whole, twice.
std::vector<BlockAccess> channelReset(uint8_t channel, uint64_t tableLength) {
  std::vector<BlockAccess> out = {Rd(13), Rd(20)};
  if (channel != 0) out.push_back(Wr(10, channel));
  out.push_back(Wr(11, 16384));
  out.push_back(Wr(17, 0x800000000000ull));
  out.push_back(Wr(18, 1));
  out.push_back(Wr(25, 0x800000000000ull));
  for (int pass = 0; pass < 2; ++pass) {
    for (uint64_t i = 0; i < tableLength; ++i) out.push_back(Wr(7, i));
  }
  return out;
}

TEST_F(EnginesTest, BringUpOnBothPresets) {
  for (const EngineLayout& layout : {EngineLayout::oneChannel(), EngineLayout::twoChannels()}) {
    EngineRig r(layout);
    ASSERT_EQ(r.portCode, 0);
    ASSERT_EQ(r.bringUp(), 0);
    ZorvikHXFpga& h = *r.engines;
    const uint64_t n = layout.channelCapabilities.size();
    EXPECT_EQ(h.getNumChannelEngines(), n);
    EXPECT_EQ(h.getNumFixedDacEngines(), n);
    EXPECT_EQ(h.getNumNcoEngines(), n);
    EXPECT_EQ(h.getNumWfmEngines(), n);
    EXPECT_EQ(h.getNumFrequencyListEngines(), n);
    EXPECT_EQ(h.getNumBrevSyncEngines(), 1u);
    EXPECT_EQ(h.getNumTriggerSyncEngines(), 1u);
    for (uint8_t ch = 0; ch < n; ++ch) {
      // Register 20 of the model: geometry 7 + 1, table 0x3FF + 1 words.
      EXPECT_EQ(r.accesses(2201, ch), channelReset(ch, 1024)) << "channel " << int(ch);
      EXPECT_TRUE(r.accesses(2203, ch).empty());
      EXPECT_EQ(r.accesses(101, ch),
                (std::vector<BlockAccess>{Rd(17), Rd(0), Rd(2), Rd(3), Rd(4), Rd(5), Rd(1), Rd(27)}));
      EXPECT_EQ(r.fpga.channel(ch).tableWrites(), 2048u);
    }
    EXPECT_EQ(r.accesses(704, 0), (std::vector<BlockAccess>{Wr(0, 4)}));
    tStatus s;
    EXPECT_EQ(h.getNcoGeometryLow(s), 8u);
    EXPECT_EQ(h.getNcoBufferLength(s), 1024u);
    EXPECT_EQ(h.hasResampler(s), 1u);
    EXPECT_EQ(h.getTriggerRoutingResources(s), nullptr);
    EXPECT_FALSE(h.isAnyGenerationReserved());
    EXPECT_EQ(s.getCode(), 0);
  }
}

TEST_F(EnginesTest, AgreementQueries) {
  struct Case {
    std::vector<uint32_t> caps;
    std::vector<uint64_t> register20;
    int64_t resamplerCode;
    uint32_t resampler;
    int64_t lengthCode;
    uint64_t length;
  };
  const Case cases[] = {
      // Resampler bits (0, 1): the zero before the reference is skipped.
      {{0x0F, 0x1F}, {0x3FF00000007ull, 0x3FF00000007ull}, 0, 1, 0, 1024},
      {{0x1F, 0x0F}, {0x3FF00000007ull, 0x3FF00000007ull}, -52003, 0, 0, 1024},
      // Tables of 1024 and 2048 words disagree; a channel without the NCO
      // bit is not asked.
      {{0x1F, 0x1F}, {0x3FF00000007ull, 0x7FF00000007ull}, 0, 1, -52003, 0},
      {{0x1F, 0x1D}, {0x3FF00000007ull, 0x7FF00000007ull}, 0, 1, 0, 1024},
  };
  for (const Case& c : cases) {
    EngineLayout l;
    l.channelCapabilities = c.caps;
    EngineRig r(l);
    for (size_t i = 0; i < c.caps.size(); ++i) r.fpga.channel(i).setRegister20(c.register20[i]);
    ASSERT_EQ(r.bringUp(), 0);
    tStatus a;
    EXPECT_EQ(r.engines->hasResampler(a), c.resampler);
    EXPECT_EQ(a.getCode(), c.resamplerCode);
    tStatus b;
    EXPECT_EQ(r.engines->getNcoBufferLength(b), c.length);
    EXPECT_EQ(b.getCode(), c.lengthCode);
  }
}

// The NCO length is hardware's value plus one: near all ones a table of
// 16 GiB, past the 14-bit index an alias. Such a channel is dropped before
// anything is allocated; all ones gives length 0 and an empty table.
TEST_F(EnginesTest, NcoLengthPastTheIndexDropsTheChannel) {
  struct Case {
    uint64_t register20;
    bool kept;
    uint64_t length;
  };
  const Case cases[] = {
      {0x00003FFF00000007ull, true, 16384},
      {0x0000400000000007ull, false, 0},
      {0xFFFFFFFE00000007ull, false, 0},
      {0xFFFFFFFF00000007ull, true, 0},
      {0x0000000300000007ull, true, 4},
  };
  for (const Case& c : cases) {
    EngineRig r(EngineLayout::oneChannel());
    r.fpga.channel(0).setRegister20(c.register20);
    const uint64_t before = host::liveKernelBlocks();
    (void)before;
    ASSERT_EQ(r.bringUp(), 0);
    tStatus s;
    ZorvikHXFpga& h = *r.engines;
    EXPECT_EQ(h.getChannelEngine(0, s) != nullptr, c.kept) << std::hex << c.register20;
    EXPECT_EQ(s.getCode(), c.kept ? 0 : kNoEngine);
    EXPECT_EQ(h.getNumChannelEngines(), c.kept ? 1u : 0u);
    tStatus l;
    EXPECT_EQ(h.getNcoBufferLength(l), c.length);
    EXPECT_EQ(r.fpga.channel(0).tableWrites(), 2 * c.length);
    // A dropped channel has no frequency list or waveform engine either.
    EXPECT_EQ(h.getNumFrequencyListEngines(), c.kept ? 1u : 0u);
    EXPECT_EQ(h.getNumWfmEngines(), c.kept ? 1u : 0u);
  }
}

// One commit with something to write in every engine: the blocks see it
// channel by channel, then list by list, then the trigger sync.
TEST_F(EnginesTest, ACommitGoesThroughChannelsThenListsThenTriggerSync) {
  EngineRig r;
  ASSERT_EQ(r.bringUp(), 0);
  ZorvikHXFpga& h = *r.engines;
  tStatus s;
  for (uint32_t ch : {0u, 1u}) {
    vqzorvikkbd::ZorvikVqWavoEngine* e = h.getChannelEngine(ch, s);
    ASSERT_NE(e, nullptr);
    vqzorvikkbdtypes::VqWavoEngineSettings settings = e->settings();
    settings.masterFlag = 1;
    e->deployChannelSettings(&settings);
  }
  // The lists write their first commit anyway (pending, invalid).
  const vqzorvikkbdtypes::TriggerSyncSettings on{true, 1, 0};
  vqzorvikkbd::TriggerSyncEngine* t = h.getTriggerSyncEngine(0, s);
  ASSERT_NE(t, nullptr);
  t->deploySettings(&on, s);
  ASSERT_EQ(s.getCode(), 0);
  const uint64_t from = r.mark();
  h.commit(false, s);
  EXPECT_EQ(s.getCode(), 0);
  struct Block {
    uint16_t uid;
    uint8_t instance;
    bool operator==(const Block&) const = default;
  };
  const Block blocks[] = {{2201, 0}, {2201, 1}, {2203, 0}, {2203, 1}, {704, 0}};
  std::vector<Block> order;
  const auto log = r.rig.model.log();
  for (uint64_t i = from; i < log.size(); ++i) {
    Block at{0, 0};
    for (const Block& b : blocks) {
      const uint64_t base = r.fpga.baseOf(b.uid, b.instance);
      if (log[i].address >= base && log[i].address < base + host::EngineFpga::kBlockSpan) at = b;
    }
    if (order.empty() || !(order.back() == at)) order.push_back(at);
  }
  ASSERT_EQ(order.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(order[i], blocks[i]) << i << ": " << order[i].uid << "/" << int(order[i].instance);
  }
}

TEST_F(EnginesTest, StartAndStopPerSession) {
  EngineRig r;
  ASSERT_EQ(r.bringUp(), 0);
  ZorvikHXFpga& h = *r.engines;
  host::ChannelBlockModel& ch0 = r.fpga.channel(0);
  tStatus s;
  h.initiateEngine(vqzorvikkbd::kEngineNco, A, 0, s);
  EXPECT_TRUE(ch0.ncoRunning());
  EXPECT_TRUE(h.isEngineRunning(vqzorvikkbd::kEngineNco, A, 0, s));
  // B's abort: nothing happens, no error.
  h.abortEngine(B, 0, s);
  EXPECT_TRUE(ch0.ncoRunning());
  // Type 0 is not what runs.
  EXPECT_FALSE(h.isEngineRunning(vqzorvikkbd::kEngineFixedDac, A, 0, s));
  EXPECT_EQ(s.getCode(), 0);
  // Types 4 and 7 fail and leave the record.
  for (uint32_t type : {4u, 7u}) {
    tStatus t;
    h.initiateEngine(type, A, 0, t);
    EXPECT_EQ(t.getCode(), -52006);
    EXPECT_TRUE(h.isEngineRunning(vqzorvikkbd::kEngineNco, A, 0, s));
  }
  // Closing A stops it.
  h.abortSessionEngines(A, s);
  EXPECT_FALSE(ch0.ncoRunning());
  EXPECT_EQ(h.getRunningEngine(0).engineType, vqzorvikkbd::kEngineNone);
  // Closing a session that started nothing.
  h.abortSessionEngines(B, s);
  EXPECT_EQ(s.getCode(), 0);
  // No channel 2.
  tStatus none;
  h.initiateEngine(vqzorvikkbd::kEngineNco, A, 2, none);
  EXPECT_EQ(none.getCode(), kNoEngine);
}

// A second start on a channel stopped nothing before: the first generation
// ran on out of reach of abort and close. Now it is stopped first.
TEST_F(EnginesTest, AStartOfAnotherTypeOrSessionStopsTheFirst) {
  EngineRig r;
  ASSERT_EQ(r.bringUp(), 0);
  ZorvikHXFpga& h = *r.engines;
  host::ChannelBlockModel& ch1 = r.fpga.channel(1);
  tStatus s;
  h.initiateEngine(vqzorvikkbd::kEngineNco, A, 1, s);
  h.initiateEngine(vqzorvikkbd::kEngineFixedDac, A, 1, s);
  EXPECT_FALSE(ch1.ncoRunning());
  EXPECT_TRUE(ch1.fixedDacDriving());
  // B's start stops A's generation as A's stop would.
  h.initiateEngine(vqzorvikkbd::kEngineNco, B, 1, s);
  EXPECT_FALSE(ch1.fixedDacDriving());
  EXPECT_TRUE(ch1.ncoRunning());
  EXPECT_TRUE(h.isEngineRunning(vqzorvikkbd::kEngineNco, B, 1, s));
  h.abortSessionEngines(A, s);
  EXPECT_TRUE(ch1.ncoRunning());
  h.abortSessionEngines(B, s);
  EXPECT_FALSE(ch1.ncoRunning());
  EXPECT_EQ(s.getCode(), 0);
}

TEST_F(EnginesTest, AFailedStopFailsTheStartAndKeepsTheRecord) {
  EngineRig r;
  ASSERT_EQ(r.bringUp(), 0);
  ZorvikHXFpga& h = *r.engines;
  tStatus s;
  h.initiateEngine(vqzorvikkbd::kEngineFixedDac, A, 0, s);
  ASSERT_EQ(s.getCode(), 0);
  // The stop's write (the next instruction) fails.
  r.rig.model.failInstruction(r.rig.model.issuedCount() + 1, 0);
  tStatus t;
  h.initiateEngine(vqzorvikkbd::kEngineNco, B, 0, t);
  EXPECT_EQ(t.getCode(), code(0xbffa818eu));   // the port's code for a failed instruction
  EXPECT_TRUE(h.isEngineRunning(vqzorvikkbd::kEngineFixedDac, A, 0, s));
  EXPECT_FALSE(r.fpga.channel(0).ncoRunning());
  // Once the port is back, the start goes through.
  tStatus recover;
  r.port->recover(recover);
  h.initiateEngine(vqzorvikkbd::kEngineNco, B, 0, recover);
  EXPECT_EQ(recover.getCode(), 0);
  EXPECT_TRUE(r.fpga.channel(0).ncoRunning());
  EXPECT_FALSE(r.fpga.channel(0).fixedDacDriving());
}

TEST_F(EnginesTest, StoppingAWaveformAbortsTwiceThenPulsesTheStopBit) {
  EngineRig r;
  ASSERT_EQ(r.bringUp(), 0);
  ZorvikHXFpga& h = *r.engines;
  tStatus s;
  h.initiateEngine(vqzorvikkbd::kEngineWaveform, A, 1, s);
  EXPECT_TRUE(r.fpga.waveform(1).running());
  const uint64_t from = r.mark();
  h.abortEngine(A, 1, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_FALSE(r.fpga.waveform(1).running());
  EXPECT_EQ(r.writes(101, 1, from), (std::vector<BlockAccess>{Wr(7, 4), Wr(7, 4)}));
  EXPECT_EQ(r.writes(2201, 1, from),
            (std::vector<BlockAccess>{Wr(24, 0), Wr(24, 1), Wr(24, 0)}));
  EXPECT_EQ(r.fpga.channel(1).stopPulses(), 1u);
  // The gaps after the rise and after the fall are a millisecond or more.
  const auto log = r.rig.model.log();
  const auto times = r.rig.model.logTimesNs();
  std::vector<uint64_t> at;
  const uint64_t base = r.fpga.baseOf(2201, 1);
  for (uint64_t i = from; i < log.size(); ++i) {
    if (log[i].address == base + 24) at.push_back(times[i]);
  }
  ASSERT_EQ(at.size(), 3u);
  EXPECT_GE(at[2] - at[1], host::kOneMsNs);
}

// A close on a board where a channel failed its reset asked that empty
// slot too and reported 0xbffa40bc: a close that stops nothing succeeds.
TEST_F(EnginesTest, ACloseSkipsAChannelDroppedAtBringUp) {
  EngineRig r;
  r.fpga.channel(0).setRegister20(0x0000800000000007ull);   // channel 0 dropped
  ASSERT_EQ(r.bringUp(), 0);
  ZorvikHXFpga& h = *r.engines;
  tStatus s;
  EXPECT_EQ(h.getChannelEngine(1, s)->getChannel(), 1);
  h.initiateEngine(vqzorvikkbd::kEngineNco, A, 1, s);
  h.commit(false, s);
  EXPECT_EQ(s.getCode(), 0);
  h.abortSessionEngines(A, s);
  h.abortSessionEngines(B, s);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_FALSE(r.fpga.channel(1).ncoRunning());
}

}  // namespace
