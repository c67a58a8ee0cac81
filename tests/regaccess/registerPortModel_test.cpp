// The port model answers as the port hardware and reports what a driver
// does wrong with it.
#include <gtest/gtest.h>

#include <functional>

#include "host/time.h"
#include "host/violations.h"
#include "registerPortRig.h"
#include "vqkora/kix/nVQKIX_iomem.h"
#include "vqkora/kix/nVQKIX_thread.h"

namespace {

struct Port {
  host::RegisterFileSpace space;
  vqtest::RegisterPortRig rig{space};
  void w(uint32_t offset, uint32_t value) {
    nVQKIX100_memoryWrite32(rig.bar0.memory() + 0x82000 + offset, value);
  }
  uint32_t r(uint32_t offset) {
    return nVQKIX100_memoryRead32(rig.bar0.memory() + 0x82000 + offset);
  }
};

TEST(RegisterPortModel, ReportsMisuse) {
  host::SimulatedTime sim;
  struct Case {
    const char* what;
    std::function<void(Port&)> misuse;
  };
  const Case cases[] = {
      {"issue without a credit",
       [](Port& p) {
         p.rig.model.setCreditPool(1);
         p.rig.model.neverComplete(1);
         p.w(0x1C, 0x1);
         p.w(0x1C, 0x1);
       }},
      {"issue during a reset",
       [](Port& p) {
         p.rig.model.setResetBusy(5, 0);
         p.w(0x28, 1);
         p.w(0x1C, 0x1);
       }},
      {"zero pieces in 0x10", [](Port& p) { p.w(0x10, 0xF000000F); }},
      {"zero pieces in 0x18", [](Port& p) { p.w(0x18, 0xF0000000); }},
      {"read-only register", [](Port& p) { p.w(0x30, 1); }},
      {"result with none pending", [](Port& p) { p.r(0x24); }},
      {"result of a write",
       [](Port& p) {
         p.w(0x1C, 0x20000001);
         p.r(0x2C);
         p.r(0x20);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Port p;
    c.misuse(p);
    EXPECT_EQ(host::takeViolations().size(), 1u);
  }
}

// Credits that stick at zero read as zero from then on; the ones a driver
// read before still stand for room in the queue.
TEST(RegisterPortModel, CreditsStuckAfterTheyWereReadStillCoverTheirIssues) {
  host::SimulatedTime sim;
  Port p;
  p.rig.model.setCreditPool(2);
  p.rig.model.neverComplete(1);
  p.rig.model.neverComplete(2);
  p.rig.model.neverComplete(3);
  ASSERT_EQ(p.r(0x30), 2u);
  p.rig.model.setCreditsStuckAtZero(true);
  EXPECT_EQ(p.r(0x30), 0u);
  p.w(0x1C, 0x1);
  p.w(0x1C, 0x1);
  EXPECT_TRUE(host::takeViolations().empty());
  // A third is past the pool.
  p.w(0x1C, 0x1);
  EXPECT_EQ(host::takeViolations().size(), 1u);
}

TEST(RegisterPortModel, AnswersAsTheHardware) {
  host::SimulatedTime sim;
  Port p;
  EXPECT_EQ(p.r(0x00), 0x78759u);
  p.space.preset(7, 0x12345678, 0xAABBCCDD11223344ull, true);
  // Address bits 24-31, 16-23 and 8-15 come from 0x10, 0x14 and 0x18.
  p.w(0x10, 0x120);
  p.w(0x14, 0x340);
  p.w(0x18, 0x560);
  p.w(0x1C, 0x10000787);
  EXPECT_EQ(p.r(0x2C), 0x5u);
  EXPECT_EQ(p.r(0x20), 0xAABBCCDDu);
  EXPECT_EQ(p.r(0x24), 0x11223344u);
  // The pieces count as zero once an instruction was issued.
  p.w(0x1C, 0x10000787);
  ASSERT_EQ(p.rig.model.log().size(), 2u);
  EXPECT_EQ(p.rig.model.log()[0], (host::Instruction{7, 0x12345678, 0, true, false}));
  EXPECT_EQ(p.rig.model.log()[1], (host::Instruction{7, 0x78, 0, true, false}));
  EXPECT_EQ(p.r(0x2C), 0x1u);
  // Completion after polls and simulated time; the credit comes back then.
  p.rig.model.setCompletion(2, 5000);
  p.w(0x1C, 0x1);
  EXPECT_EQ(p.r(0x30), 15u);
  EXPECT_EQ(p.r(0x2C), 0x0u);
  const uint64_t until = host::nowNs() + 5000;
  while (host::nowNs() < until) nVQKIX200_yield();
  EXPECT_EQ(p.r(0x2C), 0x1u);
  EXPECT_EQ(p.r(0x30), 16u);
  // A reset drops what is outstanding and gives every credit back.
  p.rig.model.neverComplete(4);
  p.w(0x1C, 0x1);
  EXPECT_EQ(p.r(0x30), 15u);
  p.w(0x28, 1);
  EXPECT_EQ(p.r(0x28), 0u);
  EXPECT_EQ(p.r(0x30), 16u);
  EXPECT_EQ(p.rig.model.resets(), 1u);
}

}  // namespace
