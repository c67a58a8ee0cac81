/*
 * Drives the interrupt manager classes against a bridge model in host memory and compares the
 * register traffic of each step with an expected sequence. The fixture points a register window at
 * the model's memory and starts tracing before the test body runs. Draining the trace empties it,
 * so a comparison covers the accesses since the last drain, and tests throw away set-up traffic
 * before the step they measure. Claim, dequeue and re-enable are exercised twice: once with events
 * read from a register, once with events the bridge stores in a status area in memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

#include "dma_fixture.h"
#include "host/bridge.h"
#include "host/faults.h"
#include "host/trace.h"
#include "vqkora/GLEMM/tGLEMMInterruptManager.h"
#include "vqkora/status/statusCodes.h"

using nVQKORAS100::tStatus;
using namespace vqzorvikkbd::nVQKORA000;

namespace {

using Access = std::pair<uint64_t, uint64_t>;   // offset, value

// Register accesses the bridge saw through the kernel layer.
std::vector<Access> writesSeen() {
  // Drains the trace and keeps processor writes only. Reads and the bridge's own accesses are
  // dropped, so a test that cares about a read has to look at host::takeTrace() itself.
  std::vector<Access> out;
  for (const host::TraceEvent& e : host::takeTrace()) {
    if (e.origin == host::TraceEvent::Origin::kCpu && e.kind == host::TraceEvent::Kind::kWrite) {
      out.push_back({e.address, e.value});
    }
  }
  return out;
}

class InterruptManager : public vqtest::DmaTest {
 protected:
  // The trace is emptied before recording starts, so the first event a test sees comes from the
  // manager it constructs.
  void SetUp() override {
    DmaTest::SetUp();
    configure(tDMAConfiguration::kDMAType64Bit);
    bar0_ = {reinterpret_cast<uint64_t>(bridge_.memory()), bridge_.size()};
    host::takeTrace();
    host::startTrace();
  }
  // Managers local to a test body are destroyed before this runs, so the writes of their
  // destructors are in the trace and must be drained here, or they would show up in the next test.
  void TearDown() override {
    host::stopTrace();
    host::takeTrace();
    DmaTest::TearDown();
  }
  // The constructor reports through status and an object comes back even when it failed, so
  // callers check status.code. The 8 is the number of status bytes that follow the queue.
  std::unique_ptr<tGLEMMInterruptManagerISP> statusArea(tStatus& status, bool msi = false) {
    auto m = std::make_unique<tGLEMMInterruptManagerISP>(&bar0_, &config_, 1, 8, msi, status);
    return m;
  }

  host::BridgeModel bridge_;
  tGLEMMRegisterWindow bar0_{};
};

// The bits of the control word work in pairs, the upper one for on and the lower one for off:
// 31/30, 29/28, 27/26, 11/10 and 9/8. Mask 0 picks each lower bit, 0x54000500. Mask 0x10000200
// moves 30 to 31 and 8 to 9, giving 0x94000600, and the enabled items are the upper bits that are
// set, 0x80000200. Mask bit 24 selects pair 29/28 and bit 25 selects pair 27/26.
TEST_F(InterruptManager, ControlWordForEachConfiguration) {
  struct Case {
    uint32_t mask, word, items;
  };
  const Case cases[] = {
      {0, 0x54000500, 0},
      {0x10000200, 0x94000600, 0x80000200},
      {0x01000000, 0xA4000500, 0xA0000000},
      {0x11000200, 0xA4000600, 0xA0000200},
      {0x02000800, 0x98000900, 0x88000800},
      {0x00000001, 0x94000500, 0x80000000},   // other mask bits only switch the output on
  };
  tGLEMMInterruptManager m(&bar0_, false);
  // Construction alone writes the same word as a zero mask, so everything starts switched off.
  EXPECT_EQ(writesSeen(), (std::vector<Access>{{0x5C, 0x54000500}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mask);
    m.configureInterrupt(c.mask);
    EXPECT_EQ(writesSeen(), (std::vector<Access>{{0x5C, c.word}}));
    EXPECT_EQ(bridge_.enabledItems(), c.items);
  }
}

TEST_F(InterruptManager, RegisterModeClaimDequeueAndReenable) {
  tGLEMMInterruptManager m(&bar0_, false);
  m.configureInterrupt(0x200);
  host::takeTrace();

  EXPECT_FALSE(m.claimInterrupt());   // nothing pending
  EXPECT_TRUE(writesSeen().empty());

  bridge_.raise({0x80000004, 0x00000002});
  // Two values raised together make one assertion, which is why a single claim is followed by
  // several dequeues.
  EXPECT_EQ(bridge_.assertions(), 1u);
  EXPECT_TRUE(m.claimInterrupt());
  // The claim writes bit 30 alone, the off half of the output pair, and carries no bit of the
  // other pairs.
  EXPECT_EQ(writesSeen(), (std::vector<Access>{{0x5C, 0x40000000}}));
  EXPECT_FALSE(bridge_.outputEnabled());
  EXPECT_EQ(m.dequeueInterrupt(), 0x80000004u);
  EXPECT_EQ(m.dequeueInterrupt(), 0x2u);
  EXPECT_EQ(m.dequeueInterrupt(), 0u);   // the register reads all ones
  m.reenableInterrupt();
  EXPECT_EQ(writesSeen(), (std::vector<Access>{{0x5C, 0x80000000}}));
  EXPECT_TRUE(bridge_.outputEnabled());

  // A device that no longer answers reads all ones: not ours.
  bridge_.raise({1});
  bridge_.setDead(true);
  EXPECT_FALSE(m.claimInterrupt());
  bridge_.setDead(false);
}

// Nothing is raised here, yet both managers accept the interrupt: with message signalling there is
// no pending state to ask for. The trace is drained after construction because setting up the
// status area does write registers.
TEST_F(InterruptManager, MessageSignalledClaimTouchesNoRegister) {
  tGLEMMInterruptManager plain(&bar0_, true);
  tStatus status;
  auto isp = statusArea(status, true);
  ASSERT_EQ(status.code, 0);
  host::takeTrace();
  EXPECT_TRUE(plain.claimInterrupt());
  EXPECT_TRUE(isp->claimInterrupt());
  plain.reenableInterrupt();
  EXPECT_TRUE(host::takeTrace().empty());
}

TEST_F(InterruptManager, StatusAreaStartsWithItsBusAddressAndSize) {
  tStatus status;
  auto m = statusArea(status);
  ASSERT_EQ(status.code, 0);
  // The order is the point: everything off, area register zeroed, area started, and only then the
  // 1 written to the control register.
  EXPECT_EQ(writesSeen(), (std::vector<Access>{
                              {0x5C, 0x54000500}, {0x3B4, 0}, {0x3B4, 0x14008}, {0x5C, 1}}));
  const auto& area = bridge_.statusArea();
  EXPECT_TRUE(area.running);
  EXPECT_TRUE(area.clearedBeforeStart);
  EXPECT_EQ(area.queueWords, 16u);
  EXPECT_EQ(area.statusBytes, 8u);
  const auto log = host::dma::allocationLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].flags, 4u);
  EXPECT_EQ(area.busAddress, log[0].physical[0]);
  EXPECT_TRUE(m->isActive());
  // 16 queue words of 4 bytes plus 8 status bytes: 16 * 4 + 8 = 72.
  EXPECT_EQ(m->getAreaSize(), 72u);
}

TEST_F(InterruptManager, StatusAreaClaimDequeueAndReenable) {
  tStatus status;
  auto m = statusArea(status);
  ASSERT_EQ(status.code, 0);
  m->configureInterrupt(0x10000200);
  host::takeTrace();

  // The second argument is the board status word, which the bridge stores behind the queue.
  bridge_.raise({0x80000010, 0x80000020, 0x30}, 0xB0A2D57A7005ull);
  host::takeTrace();   // the bridge's write of the area
  EXPECT_TRUE(m->claimInterrupt());
  const auto trace = host::takeTrace();
  ASSERT_EQ(trace.size(), 2u);   // one read, one write
  EXPECT_EQ(trace[0].kind, host::TraceEvent::Kind::kRead);
  EXPECT_EQ(trace[0].address, 0x5Cu);
  EXPECT_EQ(trace[1].value, 0x40000000u);

  EXPECT_EQ(m->dequeueInterrupt(), 0x80000010u);
  // The board status word follows the 16 queue words.
  uint64_t board = 0;
  // The offset counts 32-bit words, so 16 is byte 64. The cast drops volatile, which memcpy does
  // not accept.
  std::memcpy(&board, const_cast<const uint32_t*>(m->getArea()) + 16, 8);
  EXPECT_EQ(board, 0xB0A2D57A7005ull);
  EXPECT_EQ(m->dequeueInterrupt(), 0x80000020u);
  EXPECT_EQ(m->dequeueInterrupt(), 0x30u);
  for (int i = 3; i < 16; ++i) EXPECT_EQ(m->dequeueInterrupt(), 0u);
  // Past the queue: nothing until the bridge is re-enabled. The bridge
  // holds an event raised meanwhile and delivers it at the re-arm.
  bridge_.raise({0x80000099});
  EXPECT_EQ(bridge_.heldEvents(), 1u);
  EXPECT_EQ(m->dequeueInterrupt(), 0u);

  m->reenableInterrupt();
  // The re-arm sets bit 0 as well as bit 31, unlike the 0x80000000 of register mode.
  EXPECT_EQ(writesSeen(), (std::vector<Access>{{0x5C, 0x80000001}}));
  EXPECT_TRUE(bridge_.outputEnabled());
  EXPECT_EQ(bridge_.heldEvents(), 0u);
  EXPECT_TRUE(bridge_.pending());
  // The output is on, but the event delivered by the re-arm is still unclaimed, so this one waits
  // for the next re-arm. The two therefore come out in the order they were raised.
  bridge_.raise({0x80000042});   // held again
  EXPECT_TRUE(m->claimInterrupt());
  EXPECT_EQ(m->dequeueInterrupt(), 0x80000099u);
  EXPECT_EQ(m->dequeueInterrupt(), 0u);
  m->reenableInterrupt();
  EXPECT_TRUE(m->claimInterrupt());
  EXPECT_EQ(m->dequeueInterrupt(), 0x80000042u);
  m->reenableInterrupt();
  EXPECT_FALSE(bridge_.pending());
  EXPECT_EQ(m->getArea()[0], 0u) << "the re-arm rewinds the queue";
}

TEST_F(InterruptManager, StatusAreaClaimNeedsBit31WithoutBit0) {
  struct Case {
    bool raised;
    uint32_t extraBits;
    bool claimed;
  };
  const Case cases[] = {{true, 0, true}, {true, 1, false}, {false, 0, false}, {false, 1, false}};
  tStatus status;
  auto m = statusArea(status);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.raised << " " << c.extraBits);
    // The second case leaves its event unclaimed. Re-arming first keeps that event from counting
    // as pending in the third case.
    m->reenableInterrupt();
    if (c.raised) bridge_.raise({0x80000001});
    bridge_.setControlReadBits(c.extraBits);
    host::takeTrace();
    EXPECT_EQ(m->claimInterrupt(), c.claimed);
    // A refused claim must not write, since that would switch off the output for an interrupt that
    // belongs to someone else.
    EXPECT_EQ(writesSeen().size(), c.claimed ? 1u : 0u);
  }
}

// The output goes off before the area is stopped, and the read comes last because a read from a
// PCI device pushes earlier posted writes ahead of it.
TEST_F(InterruptManager, DeactivateStopsAndReactivateRestartsTheArea) {
  tStatus status;
  auto m = statusArea(status);
  m->configureInterrupt(0x200);
  host::takeTrace();
  m->deactivate();
  const auto trace = host::takeTrace();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].address, 0x5Cu);
  EXPECT_EQ(trace[0].value, 0x40000000u);
  EXPECT_EQ(trace[1].address, 0x3B4u);
  EXPECT_EQ(trace[1].value, 0u);
  EXPECT_EQ(trace[2].kind, host::TraceEvent::Kind::kRead);   // flushes the stop
  EXPECT_EQ(trace[2].address, 0x3B4u);
  EXPECT_FALSE(bridge_.statusArea().running);
  EXPECT_FALSE(m->isActive());

  m->reactivate();
  EXPECT_EQ(writesSeen(), (std::vector<Access>{
                              {0x5C, 0x54000500}, {0x3B4, 0}, {0x3B4, 0x14008}, {0x5C, 1}}));
  EXPECT_TRUE(bridge_.statusArea().running);
  EXPECT_EQ(bridge_.statusArea().starts, 2u);
  EXPECT_EQ(bridge_.enabledItems(), 0u);   // the caller configures again

  // Destruction stops a running area, then switches the output off.
  m.reset();
  EXPECT_EQ(writesSeen(), (std::vector<Access>{{0x3B4, 0}, {0x5C, 0x40000000}}));
  // The area register is zeroed four times in this test, but the two zeroes ahead of a start find
  // the area stopped and do not count.
  EXPECT_EQ(bridge_.statusArea().stops, 2u);
}

TEST_F(InterruptManager, FailedConstructionLeavesNoArea) {
  struct Case {
    tDMAConfiguration::tDMAType type;
    const char* fault;
    int64_t code;
  };
  const Case cases[] = {{tDMAConfiguration::kDMATypeNone, nullptr, kStatusNotSupported},
                        {tDMAConfiguration::kDMAType64Bit, "kix.tPageList_create",
                         kStatusOutOfMemory},
                        {tDMAConfiguration::kDMAType64Bit, "kix.tPageList_mapToKernel",
                         kStatusOutOfMemory}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    configure(c.type);
    if (c.fault != nullptr) host::armFault(c.fault);
    tStatus status;
    auto m = statusArea(status);
    // Disarmed before the checks, so that neither the destructor nor the next case meets a
    // leftover fault.
    host::disarmAllFaults();
    EXPECT_EQ(status.code, c.code);
    EXPECT_FALSE(m->isActive());
    EXPECT_EQ(m->dequeueInterrupt(), 0u);
    host::takeTrace();
    m.reset();
    // With no area running, the destructor skips the write to 0x3B4 and only switches the output
    // off.
    EXPECT_EQ(writesSeen(), (std::vector<Access>{{0x5C, 0x40000000}}));
  }
  EXPECT_EQ(bridge_.statusArea().starts, 0u);
}

}  // namespace
