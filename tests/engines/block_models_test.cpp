// The engine block models report what a driver does wrong.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engineRig.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace {

using host::Instruction;

using BlockModelsTest = vqtest::EngineTest;

// The fourth field tells a read from a write: false here, true in rd().
Instruction wr(uint32_t reg, uint64_t data) { return {1, reg, data, false, true}; }
Instruction rd(uint32_t reg) { return {1, reg, 0, true, true}; }

// Runs the instructions and returns what the model reported.
std::vector<std::string> reports(host::InstructionSpace& block, const std::vector<Instruction>& ins) {
  // Discards reports left over from earlier, so the returned ones belong to these instructions.
  host::takeViolations();
  for (const Instruction& in : ins) block.execute(in);
  return host::takeViolations();
}

TEST_F(BlockModelsTest, EachModelReports) {
  struct Case {
    const char* what;
    // Returns a reference, so the instructions run on the shared model itself. The lambdas spell
    // out their return type because a deduced one would be a copy of the model.
    std::function<host::InstructionSpace&()> block;
    std::vector<Instruction> ins;
    const char* report;   // a piece of the one report expected; null: none
  };
  host::ChannelBlockModel channel(0x1F, 0x0000000300000007ull);
  host::FrequencyListBlockModel list;
  // The first argument is the block version; the cases below pick the model whose version lacks
  // the feature they try.
  host::WaveformBlockModel v5(5, 1024), v8(8, 512), v2(2);
  host::Backplane plane;
  host::BrevGeneratorModel brev;
  host::TdcBlockModel tdc;
  host::TriggerSyncModel ts;
  // Longer sequences first set up the state that makes the last instruction wrong. Writing 1 to
  // register 9 allows one mask word, so the second write to register 15 is one too many; the stop
  // pulse falls with no time passing in between. The models are shared by the cases and keep their
  // register state from one to the next.
  const Case cases[] = {
      {"64-bit data for a 32-bit register", [&]() -> host::InstructionSpace& { return channel; },
       {wr(5, 0x100000000ull)}, "32-bit register"},
      {"a register the block lacks", [&]() -> host::InstructionSpace& { return channel; }, {wr(4, 1)},
       "no register"},
      {"table index past the length", [&]() -> host::InstructionSpace& { return channel; }, {wr(7, 4)},
       "past the length"},
      {"stop pulse under 1 ms", [&]() -> host::InstructionSpace& { return channel; },
       {wr(24, 1), wr(24, 0)}, "under 1 ms"},
      {"entry index past the count", [&]() -> host::InstructionSpace& { return list; },
       {wr(4, 1), wr(5, 2)}, "past the count"},
      {"unknown command", [&]() -> host::InstructionSpace& { return v8; }, {wr(7, 3)}, "unknown command"},
      {"mask restart below 8", [&]() -> host::InstructionSpace& { return v5; }, {wr(7, 32)}, "below version 8"},
      {"more mask words than W", [&]() -> host::InstructionSpace& { return v8; },
       {wr(9, 1), wr(15, 1), wr(15, 2)}, "more first-word"},
      {"streaming setting below 3", [&]() -> host::InstructionSpace& { return v2; }, {wr(18, 0)}, "below version 3"},
      {"register 31 below 6", [&]() -> host::InstructionSpace& { return v5; }, {wr(31, 0)}, "below version 6"},
      {"mode select 3", [&]() -> host::InstructionSpace& { return v8; }, {wr(30, 3)}, "mode select"},
      {"configuration while enabled", [&]() -> host::InstructionSpace& { return brev; },
       {wr(0, 1), wr(2, 5)}, "while enabled"},
      {"results before done", [&]() -> host::InstructionSpace& { return tdc; }, {rd(3)}, "before done"},
      {"trigger sync bit 3", [&]() -> host::InstructionSpace& { return ts; }, {wr(0, 8)}, "other than 0-2"},
      {"a proper strobe", [&]() -> host::InstructionSpace& { return ts; }, {wr(0, 7)}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = reports(c.block(), c.ins);
    if (c.report == nullptr) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    // Exactly one report means that the preparing instructions passed silently and that the faulty
    // one was not reported twice.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find(c.report), std::string::npos) << got[0];
  }
}

TEST_F(BlockModelsTest, AStrobeHeldAMillisecondIsNotReported) {
  host::ChannelBlockModel channel(0x1F);
  host::takeViolations();
  channel.execute(wr(21, 1));
  // The argument is in microseconds: 1000 is the full millisecond the strobe has to stay high.
  nVQKIX250_sleepTimeout(1000);
  channel.execute(wr(21, 0));
  EXPECT_TRUE(host::takeViolations().empty());
  // One rise and fall of the strobe counts as one calculation.
  EXPECT_EQ(channel.calculations(), 1u);
}

}  // namespace
