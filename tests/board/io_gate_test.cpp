// The I/O gate and the mapped, shifted and gated accessors over BAR0.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "boardKitFixture.h"
#include "host/faults.h"
#include "host/modelEvents.h"
#include "vqkora/status/statusCodes.h"
#include "vqteshddk/function/fifo/tFpgaAccessorStrategy.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorMapped.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorShift.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorWithShutdown.h"

namespace vqtest {
namespace {

using vqzorvikkbd::nVQTESHDDK_4_0::tIOGate;
using vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nIoAccessor::tIoAccessorShift;
using vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nIoAccessor::nPci::tIoAccessorMapped;
using tGated = vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nIoAccessor::tIoAccessorWithShutdown<
    tIoAccessorMapped>;

// Trace lines show BAR offsets, so an accessor offset of 0x8 appears there as 0x90008.
constexpr uint64_t kScratch = 0x90000;   // inside the FPGA window, strictness off

// A register whose bit 7 never follows what was written.
class StubbornBlock : public host::RegisterBlock {
 public:
  StubbornBlock() : RegisterBlock("stubborn", 0x100) {}
  // The whole value is inverted, so bit 7 reads back as the opposite of what was written: 0x80
  // comes back with 0x7F in its low byte. Other offsets read 0 and ignore writes.
  uint64_t read(uint64_t offset, unsigned) override { return offset == 0x10 ? ~last_ : 0; }
  void write(uint64_t offset, unsigned, uint64_t value) override {
    if (offset == 0x10) last_ = value;
  }

 private:
  uint64_t last_ = 0;
};

// Mounts plain memory in BAR0 and maps an accessor of the same size over it. Tests can then
// compare three views of one access: the accessor's answer, the memory behind it through peek and
// poke, and the trace of what crossed the BAR.
class IoAccess : public BoardKitTest {
 protected:
  void SetUp() override {
    BoardKitTest::SetUp();
    makeBoard();
    board_->setFpgaStrict(false);
    board_->bar0().mount(kScratch, scratch_);
    tStatus status;
    mapped_ = std::make_unique<tIoAccessorMapped>(device_->device, 0, kScratch, 0x1000, status);
    ASSERT_EQ(status.getCode(), 0);
  }
  void TearDown() override {
    // The accessor goes first, then the memory is unmounted while the board is still there, and
    // only then does the base class tear down. The board must not keep a reference to scratch_,
    // which dies with the fixture.
    mapped_.reset();
    board_->bar0().unmount(scratch_);
    BoardKitTest::TearDown();
  }
  host::MemoryBlock scratch_{"scratch", 0x1000};
  std::unique_ptr<tIoAccessorMapped> mapped_;
};

// Every access takes the status in and out, so a chain of calls can be checked once at the end:
// after the first error the rest do nothing. Reads then give all ones in their own width.
TEST_F(IoAccess, AnErrorInTheStatusTouchesNoRegisterAndReadsAllOnes) {
  tStatus status;
  VQ_SET_CODE(status, -52000);
  host::startTrace();
  EXPECT_EQ(mapped_->read32(0, status), 0xFFFFFFFFu);
  EXPECT_EQ(mapped_->read16(0, status), 0xFFFFu);
  EXPECT_EQ(mapped_->read8(0, status), 0xFFu);
  EXPECT_EQ(mapped_->read64(0, status), ~0ull);
  mapped_->write32(0, 1, status);
  EXPECT_TRUE(host::takeTrace().empty());
  EXPECT_EQ(scratch_.peek(0), 0u);
}

// The low four bits of the flags are the element width in bytes, and 0x10 makes the address
// advance. So 0x4 reads one register three times, as for a FIFO, and 0x14 reads 0x90000, 0x90004
// and 0x90008.
TEST_F(IoAccess, BlockFlagsChooseWidthIncrementAndRefuseOtherWidths) {
  scratch_.poke(0x0, 0x11111111);
  scratch_.poke(0x4, 0x22222222);
  scratch_.poke(0x8, 0x33333333);
  struct Case {
    uint32_t flags;
    std::vector<uint32_t> values;
    std::vector<std::string> trace;
  } cases[] = {
      {0x4, {0x11111111, 0x11111111, 0x11111111}, {"r 0x90000", "r 0x90000", "r 0x90000"}},
      {0x14, {0x11111111, 0x22222222, 0x33333333}, {"r 0x90000", "r 0x90004", "r 0x90008"}},
  };
  for (const Case& c : cases) {
    tStatus status;
    uint32_t out[3] = {};
    host::startTrace();
    mapped_->readBlock(0, 3, out, c.flags, status);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 3), c.values);
    EXPECT_EQ(cpuAccesses(host::takeTrace()), c.trace);
  }
  // Width 16 has no bit in the low four, so 16u & 0xF is 0 and the last entry repeats the first.
  // Refusal must come before the first element is written, hence the empty trace.
  for (uint32_t width : {0u, 3u, 5u, 16u & 0xF}) {
    tStatus status;
    uint8_t in[8] = {};
    host::startTrace();
    mapped_->writeBlock(0, 2, in, width | 0x10, status);
    EXPECT_EQ(status.getCode(), -52005);
    EXPECT_TRUE(host::takeTrace().empty());
  }
  tStatus status;
  // With a count of zero the null buffer is not an error.
  mapped_->writeBlock(0, 0, nullptr, 4, status);
  EXPECT_EQ(status.getCode(), 0);
}

// Flag 0x20 turns on polling: each element is preceded by a write of 0xa0 to offset 0 of the
// accessor, and then read back until it matches. Plain memory matches at the first read, so every
// element costs exactly three accesses. The two bytes cover bit 7 set (0x81) and clear (0x02).
TEST_F(IoAccess, PollingWriteHandshakesEachElementAndGivesUpAfterASecond) {
  tStatus status;
  const uint8_t bytes[2] = {0x81, 0x02};
  host::startTrace();
  mapped_->writeBlock(0x10, 2, bytes, 0x1 | 0x10 | 0x20, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(cpuAccesses(host::takeTrace()),
            (std::vector<std::string>{"w 0x90000=0xa0", "w 0x90010=0x81", "r 0x90010",
                                      "w 0x90000=0xa0", "w 0x90011=0x2", "r 0x90011"}));

  // Mounted from the test's own stack, so it has to be unmounted before the test returns.
  StubbornBlock stubborn;
  board_->bar0().mount(0xA0000, stubborn);
  tIoAccessorMapped window(device_->device, 0, 0xA0000, 0x100, status);
  const uint64_t start = host::nowNs();
  const uint8_t one = 0x80;
  // Offset 0x10 is the one register StubbornBlock inverts. Bit 7 was written as 1 and keeps
  // reading 0, so only the time limit can end the poll.
  window.writeBlock(0x10, 1, &one, 0x1 | 0x20, status);
  EXPECT_EQ(status.getCode(), -52007);
  EXPECT_GE(host::nowNs() - start, 1000000000ull);
  // The upper bound allows a tenth of a second beyond the limit, so a poll that overshoots by much
  // fails as well.
  EXPECT_LT(host::nowNs() - start, 1100000000ull);
  board_->bar0().unmount(stubborn);
}

// Offsets add up through the layers: 0x8 in the view, 0x100 for the shift and 0x90000 for the
// mapping give 0x90108. The physical address and the mapped pointer move by the same 0x100, but
// the size is the view's own 0x40, not the parent's 0x1000.
TEST_F(IoAccess, AShiftViewMovesOffsetsAndHasItsOwnSize) {
  tStatus status;
  scratch_.poke(0x1008 - 0x1000 + 0x8, 0);
  // Built on a bare pointer to the fixture's accessor, which outlives the view.
  tIoAccessorShift shift(mapped_.get(), 0x100, 0x40);
  scratch_.poke(0x108, 0xCAFE);
  host::startTrace();
  EXPECT_EQ(shift.read32(0x8, status), 0xCAFEu);
  EXPECT_EQ(cpuAccesses(host::takeTrace()), (std::vector<std::string>{"r 0x90108"}));
  EXPECT_EQ(shift.getWindowSize(status), 0x40u);
  EXPECT_EQ(shift.getPhysicalAddress(status), mapped_->getPhysicalAddress(status) + 0x100);
  EXPECT_EQ(static_cast<uint8_t*>(shift.getMappedPointer(status)),
            static_cast<uint8_t*>(mapped_->getMappedPointer(status)) + 0x100);
  EXPECT_EQ(mapped_->getPhysicalAddress(status), host::SimulatedBoard::kBar0Physical + kScratch);
}

TEST_F(IoAccess, AFailedMappingGivesAnAccessorThatNeverTouchesMemory) {
  tStatus status;
  // Makes the mapping call inside the next constructor fail, which leaves an object without a
  // mapped pointer.
  host::armFault("kix.mapPhysicalToKernel");
  tIoAccessorMapped broken(device_->device, 0, kScratch, 0x1000, status);
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_EQ(broken.getMappedPointer(status), nullptr);
  // Each access gets a fresh status. An error left over from the constructor would stop the call
  // by itself and hide the accessor's own check for a missing mapping.
  tStatus later;
  host::startTrace();
  EXPECT_EQ(broken.read32(0, later), 0xFFFFFFFFu);
  EXPECT_EQ(later.getCode(), -52003);
  tStatus write;
  broken.write64(0, 5, write);
  EXPECT_EQ(write.getCode(), -52003);
  uint32_t out[2];
  tStatus block;
  broken.readBlock(0, 2, out, 0x14, block);
  EXPECT_EQ(block.getCode(), -52003);
  EXPECT_TRUE(host::takeTrace().empty());
}

// A close code below zero is an error and is final: the first one stays. Zero and positive codes
// close the gate only in name: accesses still reach the register, and a warning such as 240000 is
// put into their status.
TEST_F(IoAccess, AClosedGateStopsAccessesWithItsCodeUnlessTheCodeIsNoError) {
  struct Case {
    // Applied in this order to one gate.
    std::vector<int32_t> closes;
    int64_t closeStatus;
    bool reaches;
  } cases[] = {
      {{-63171}, -63171, false},
      {{0}, 0, true},
      {{-63171, 0}, -63171, false},       // a later 0 does not reopen
      {{-63171, -63170}, -63171, false},  // the first error stays
      {{0, -63170}, -63170, false},       // 0 may become an error
      {{240000, -63170}, -63170, false},  // and so may a warning
      {{240000}, 240000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closeStatus);
    tIOGate gate;
    for (int32_t code : c.closes) gate.close(code);
    // Closed even when the code is 0, so isOpen alone does not tell whether accesses pass.
    EXPECT_FALSE(gate.isOpen());
    EXPECT_EQ(gate.getCloseStatus(), c.closeStatus);
    tGated gated(mapped_.get(), &gate);
    // Resets the register, because rows that reach it leave a 7 behind.
    scratch_.poke(0x20, 0);
    tStatus status;
    host::startTrace();
    gated.write32(0x20, 7, status);
    EXPECT_EQ(status.getCode(), c.closeStatus);
    EXPECT_EQ(scratch_.peek(0x20), c.reaches ? 7u : 0u);
    EXPECT_EQ(host::takeTrace().empty(), !c.reaches);
    // Answered even though the status may hold the close error by now; the size needs no access.
    EXPECT_EQ(gated.getWindowSize(status), 0x1000u);
    // A refused call must not stay counted, or a later waitForIdle would wait for a call that has
    // already returned.
    EXPECT_EQ(gate.getInFlight(), 0u);
  }
}

// The same gate passes through three stages: idle, one call in flight with the default limit of
// five seconds, and that same call with no limit.
TEST_F(IoAccess, WaitForIdleReturnsAtOnceOrTimesOutAfterTheDrainTimeOrWithoutOneWaitsForTheLast) {
  tIOGate gate;
  tStatus status;
  uint64_t start = host::nowNs();
  gate.waitForIdle(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_LT(host::nowNs() - start, 1000000ull);
  // Each successful enter counts one call in flight until a matching leave. Leaving it unmatched
  // here is what makes the next wait run into its limit.
  ASSERT_TRUE(gate.enter(status));   // a call that never leaves
  start = host::nowNs();
  gate.waitForIdle(status);
  EXPECT_EQ(status.getCode(), -52007);
  EXPECT_GE(host::nowNs() - start, 5000000000ull);
  EXPECT_LT(host::nowNs() - start, 5100000000ull);
  // A drain time-out of 0 has no limit: the call leaves a minute later.
  gate.setDrainTimeoutMs(0);
  // The first status already holds the time-out error, so the last wait needs its own.
  tStatus unlimited;
  start = host::nowNs();
  // Balances the enter above. Sixty seconds lie far beyond the default limit, so a wait that still
  // used it would fail with -52007.
  host::scheduleModelEventAfter(60000000000ull, [&gate] { gate.leave(); });
  gate.waitForIdle(unlimited);
  EXPECT_EQ(unlimited.getCode(), 0);
  EXPECT_EQ(gate.getInFlight(), 0u);
  EXPECT_GE(host::nowNs() - start, 60000000000ull);
  EXPECT_LT(host::nowNs() - start, 60100000000ull);
}

// The status of the failed construction is kept on purpose and used again at the end.
TEST_F(IoAccess, TheFpgaStrategyNeedsAnAccessorAndStopsOnErrors) {
  using vqzorvikkbd::nVQTESHDDK_4_0::nFunction::nFifo::tFpgaAccessorStrategy;
  tStatus status;
  tFpgaAccessorStrategy none(nullptr, status);
  EXPECT_EQ(status.getCode(), -52005);
  tStatus ok;
  tFpgaAccessorStrategy strategy(mapped_.get(), ok);
  strategy.write32(0x30, 9, ok);
  EXPECT_EQ(strategy.read32(0x30, ok), 9u);
  // The register holds 9, so all ones show that the earlier error stopped the read.
  EXPECT_EQ(strategy.read32(0x30, status), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace vqtest

namespace vqtest {
namespace {

// Every width, single and block, through an open gate and a shifted view
// reaches the register at its offset with its width; through a gate closed
// with an error none does, and each answers the close code.
TEST_F(IoAccess, EveryWidthPassesAnOpenGateAndAShiftAndNoneAClosedOne) {
  // Calls go through three layers: the shifted view, the gate and the mapping. The open round
  // proves that each layer forwards every width, the closed round that nothing slips past the
  // gate.
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "closed");
    tIOGate gate;
    if (!open) gate.close(-63170);
    tGated gated(mapped_.get(), &gate);
    tIoAccessorShift shift(&gated, 0x100, 0x100);
    // The open round leaves its values here, and the closed round expects a zero at 0x100.
    for (uint64_t o = 0; o < 0x200; o += 8) scratch_.poke(o, 0);
    host::startTrace();
    // Shared by all the calls. In the closed round the first write already picks up -63170 and
    // later calls start with an error, so this test cannot tell which of them check the gate
    // themselves.
    tStatus status;
    // The offsets fit together without overlap: 1 byte at 0x00, 2 at 0x02, 4 at 0x04, 8 at 0x08
    // and the block from 0x10 to 0x17. A write of the wrong width would spoil a neighbour's value.
    shift.write8(0x00, 0x11, status);
    shift.write16(0x02, 0x2222, status);
    shift.write32(0x04, 0x33333333, status);
    shift.write64(0x08, 0x4444444455555555ull, status);
    const uint32_t words[2] = {0x66666666, 0x77777777};
    shift.writeBlock(0x10, 2, words, 0x14, status);
    const uint8_t b = shift.read8(0x00, status);
    const uint16_t h = shift.read16(0x02, status);
    const uint32_t w = shift.read32(0x04, status);
    const uint64_t d = shift.read64(0x08, status);
    uint32_t back[2] = {0, 0};
    shift.readBlock(0x10, 2, back, 0x14, status);
    const std::vector<std::string> accesses = cpuAccesses(host::takeTrace());
    if (open) {
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_EQ(b, 0x11u);
      EXPECT_EQ(h, 0x2222u);
      EXPECT_EQ(w, 0x33333333u);
      EXPECT_EQ(d, 0x4444444455555555ull);
      EXPECT_EQ(back[0], 0x66666666u);
      EXPECT_EQ(back[1], 0x77777777u);
      EXPECT_EQ(countOf(accesses, "w 0x90100=0x11"), 1u);
      // The second block word: 0x90000 + 0x100 + 0x10 + 4.
      EXPECT_EQ(countOf(accesses, "w 0x90114=0x77777777"), 1u);
      EXPECT_EQ(countOf(accesses, "r 0x90102"), 1u);
    } else {
      EXPECT_EQ(status.getCode(), -63170);
      EXPECT_TRUE(accesses.empty());
      EXPECT_EQ(scratch_.peek(0x100), 0u);
    }
    EXPECT_EQ(gate.getInFlight(), 0u);
    // Questions about the mapping are not accesses, so the gate passes them on even when closed
    // and with an error in the status.
    EXPECT_TRUE(gated.isMemoryMappable());
    EXPECT_EQ(gated.getPhysicalAddress(status), mapped_->getPhysicalAddress(status));
    EXPECT_EQ(gated.getMappedPointer(status), mapped_->getMappedPointer(status));
  }
}

// Each access on its own, with a fresh status, through a gate closed with
// an error: every one answers the close code and none reaches the board.
TEST_F(IoAccess, EachAccessAloneAnswersAClosedGatesCode) {
  tIOGate gate;
  gate.close(-63171);
  tGated gated(mapped_.get(), &gate);
  uint32_t words[2] = {1, 2};
  // The values read are dropped, as only the code matters here. The same two words serve as target
  // of the block read and source of the block write.
  const std::vector<std::pair<const char*, std::function<void(tStatus&)>>> calls = {
      {"read8", [&](tStatus& s) { gated.read8(0, s); }},
      {"read16", [&](tStatus& s) { gated.read16(0, s); }},
      {"read32", [&](tStatus& s) { gated.read32(0, s); }},
      {"read64", [&](tStatus& s) { gated.read64(0, s); }},
      {"readBlock", [&](tStatus& s) { gated.readBlock(0, 2, words, 0x14, s); }},
      {"write8", [&](tStatus& s) { gated.write8(0, 1, s); }},
      {"write16", [&](tStatus& s) { gated.write16(0, 1, s); }},
      {"write32", [&](tStatus& s) { gated.write32(0, 1, s); }},
      {"write64", [&](tStatus& s) { gated.write64(0, 1, s); }},
      {"writeBlock", [&](tStatus& s) { gated.writeBlock(0, 2, words, 0x14, s); }},
  };
  host::startTrace();
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    tStatus status;
    call(status);
    EXPECT_EQ(status.getCode(), -63171);
  }
  // One trace spans all ten calls, so a single access from any of them would show here.
  EXPECT_TRUE(cpuAccesses(host::takeTrace()).empty());
  EXPECT_EQ(gate.getInFlight(), 0u);
}

// Every element width of a block transfer, counting up: each element lands
// at its own offset with its own width and reads back the same. (Width 8 is
// a plain load and store, which the simulated BAR does not see: only its
// round trip is checked.)
TEST_F(IoAccess, BlockTransfersOfEachWidth) {
  for (uint32_t width : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE(width);
    // Clears what the previous width left behind, which would otherwise upset the check past the
    // third element. The 0x40 bytes cover the largest transfer, 0x10 to 0x27.
    for (uint64_t o = 0; o < 0x40; o += 8) scratch_.poke(o, 0, 8);
    // Room for three elements of the widest size, 3 * 8 bytes.
    uint8_t in[24];
    // Every byte is different and not zero, so swapped, repeated or lost bytes show up.
    for (uint32_t i = 0; i < sizeof in; ++i) in[i] = static_cast<uint8_t>(0xA0 + i);
    tStatus status;
    host::startTrace();
    mapped_->writeBlock(0x10, 3, in, width | 0x10, status);
    uint8_t out[24] = {};
    mapped_->readBlock(0x10, 3, out, width | 0x10, status);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3 * width), std::vector<uint8_t>(in, in + 3 * width));
    uint64_t bytes = 0;
    // Builds the first element as a little-endian number: for width 4 the bytes A0 A1 A2 A3 become
    // 0xA3A2A1A0.
    for (uint32_t b = 0; b < width; ++b) bytes |= static_cast<uint64_t>(in[b]) << (8 * b);
    if (width == 8) {
      host::takeTrace();
      continue;
    }
    EXPECT_EQ(scratch_.peek(0x10, width), bytes);
    // Nothing past the third element.
    EXPECT_EQ(scratch_.peek(0x10 + 3 * width, 1), 0u);
    for (const host::TraceEvent& e : host::takeTrace()) {
      // The trace can hold other origins and spaces; only the processor's BAR0 accesses have a
      // width to check.
      if (e.origin == host::TraceEvent::Origin::kCpu && e.space == "bar0") {
        EXPECT_EQ(e.width, width);
      }
    }
  }
}

}  // namespace
}  // namespace vqtest
