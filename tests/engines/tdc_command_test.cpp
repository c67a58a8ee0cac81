// The time-to-digital command interface on its block model, built straight
// on the block's context and the register port: the block check, strobes
// whose first write fails, a fetch whose result reads fail, and an error on
// entry.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engineRig.h"
#include "vqftdc/CommandControl.h"

namespace {

using nVQKORAS100::tStatus;
using vqtest::BlockAccess;
using vqtest::EngineRig;
using vqtest::Rd;
using vqtest::Wr;
using vqftdc::tFixedPointValue;

constexpr uint16_t kTdcUid = 108;

using TdcCommandTest = vqtest::EngineTest;

// A rig with one channel, brought up, and a command control built by hand on the block's context
// and the rig's port. r is declared first, so it is destroyed last and outlives the control that
// points into it.
struct Tdc {
  Tdc() : r(host::EngineLayout::oneChannel()) {
    EXPECT_EQ(r.bringUp(), 0);
    tStatus s;
    context = r.engines->framework().getTdcSubsystem(0, s);
    EXPECT_NE(context, nullptr);
    cc = std::make_unique<vqftdc::CommandControl>(context, r.port.get(), s);
    EXPECT_EQ(s.getCode(), 0);
    // Taken last, so the accesses of bring-up and of the construction are not in the first list
    // since() returns.
    from = r.mark();
  }
  // Returns the block's accesses after the stored mark and then moves the mark, so two calls do
  // not report the same access twice.
  std::vector<BlockAccess> since() {
    auto out = r.accesses(kTdcUid, 0, from);
    from = r.mark();
    return out;
  }
  EngineRig r;
  vqifw::ContextInterface* context = nullptr;
  std::unique_ptr<vqftdc::CommandControl> cc;
  uint64_t from = 0;
};

TEST_F(TdcCommandTest, AContextOfAnotherBlockIsRefused) {
  Tdc t;
  tStatus s;
  vqifw::ContextInterface* wfm = t.r.engines->framework().getWfmSubsystem(0, s);
  ASSERT_NE(wfm, nullptr);
  vqftdc::CommandControl foreign(wfm, t.r.port.get(), s);
  EXPECT_EQ(s.getCode(), -52003);
}

TEST_F(TdcCommandTest, AStrobeStopsAfterAFailedFirstWrite) {
  struct Case {
    const char* name;
    std::function<void(vqftdc::CommandControl&, tStatus&)> call;
    uint32_t reg;
  };
  const Case cases[] = {
      {"enable", [](vqftdc::CommandControl& c, tStatus& s) { c.enable(s); }, 1},
      {"reset", [](vqftdc::CommandControl& c, tStatus& s) { c.reset(s); }, 0},
      {"disable", [](vqftdc::CommandControl& c, tStatus& s) { c.disable(s); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tdc t;
    // One past the mark is the first instruction of the call below, here the strobe's first write.
    t.r.rig.model.failInstruction(t.r.mark() + 1, 0);
    tStatus s;
    c.call(*t.cc, s);
    EXPECT_NE(s.getCode(), 0);
    // The failed write is still in the log. What the test rules out is a second write after it.
    EXPECT_EQ(t.since(), (std::vector<BlockAccess>{Wr(c.reg, 1)}));
  }
}

// A failing read of a result: the error, third 0, the time values untouched.
TEST_F(TdcCommandTest, AFailedResultReadLeavesTheTimesAndClearsTheWord) {
  for (uint64_t failing : {2u, 3u, 4u}) {   // registers 3, 4 and 5 after the done read
    SCOPED_TRACE(failing);
    Tdc t;
    host::TdcBlockModel& tdc = t.r.fpga.tdc(0);
    tStatus on;
    t.cc->enable(on);
    ASSERT_EQ(on.getCode(), 0);
    tdc.measure(100, 100);
    // The done read is instruction one after the mark, so 2, 3 and 4 hit the reads of registers 3,
    // 4 and 5. The offsets hold only while the first poll already finds the measurement made
    // above.
    t.r.rig.model.failInstruction(t.r.mark() + failing, 0);
    // The start values differ from what a fetch would store: 7 must survive, while 99 must turn
    // into 0.
    tFixedPointValue first{7, {}}, second{7, {}};
    uint64_t third = 99;
    tStatus s;
    t.cc->fetchMeasurement(10, &first, &second, &third, s);
    EXPECT_NE(s.getCode(), 0);
    EXPECT_EQ(first.raw, 7u);
    EXPECT_EQ(second.raw, 7u);
    EXPECT_EQ(third, 0u);
  }
}

TEST_F(TdcCommandTest, AnErrorOnEntryStopsEveryOperation) {
  Tdc t;
  tFixedPointValue first{7, {}}, second{7, {}};
  uint64_t third = 99;
  // On an entry error the third value keeps its 99, unlike after a failed result read, where it is
  // cleared. The last entry builds a second control on the failed status, so the constructor is
  // held to the same rule.
  const vqtest::StatusCalls calls = {
      {"enable", [&](tStatus& s) { t.cc->enable(s); }},
      {"reset", [&](tStatus& s) { t.cc->reset(s); }},
      {"disable", [&](tStatus& s) { t.cc->disable(s); }},
      {"fetch", [&](tStatus& s) { t.cc->fetchMeasurement(10, &first, &second, &third, s); }},
      {"read", [&](tStatus& s) { EXPECT_EQ(t.cc->readRegister(2, s), 0u); }},
      {"construction", [&](tStatus& s) { vqftdc::CommandControl again(t.context, t.r.port.get(), s); }},
  };
  vqtest::expectEachStopsAtAnError(calls, [&] { return t.since(); });
  EXPECT_EQ(first.raw, 7u);
  EXPECT_EQ(third, 99u);
}

}  // namespace
