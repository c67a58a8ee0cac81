// The memory-mapped block accessor and the instruction accessor: what
// reaches the hardware (the trace) or the instruction target.
#include <gtest/gtest.h>

#include <vector>

#include "driverDoubles/instructionDoubles.h"
#include "host/bar0.h"
#include "host/time.h"
#include "host/trace.h"
#include "registerPortRig.h"
#include "vqifw/Context.h"
#include "vqifw/InstructionRegisterAccessor.h"
#include "vqregport/PCIRegisterAccessor.h"
#include "vqregport/RegisterPort.h"

namespace {

using host::TraceEvent;
using nVQKORAS100::tStatus;
using vqtest::TargetCall;

// Reduces a trace event to the three fields these tests compare. The defaulted equality lets a
// whole vector of accesses be checked against a brace list, order included.
struct Access {
  TraceEvent::Kind kind;
  uint64_t address;
  uint64_t value;
  bool operator==(const Access&) const = default;
};

// Filters the recorded trace down to 32-bit BAR0 accesses. Other spaces and other widths are
// dropped, so an access split into bytes would show up as a missing entry in the comparison.
std::vector<Access> bar0Accesses() {
  std::vector<Access> out;
  for (const TraceEvent& e : host::takeTrace()) {
    if (e.space == "bar0" && e.width == 4) out.push_back({e.kind, e.address, e.value});
  }
  return out;
}

TEST(PCIRegisterAccessor, OneThirtyTwoBitAccessPerCallAtBasePlusOffset) {
  host::Bar0Window bar0;
  host::MemoryBlock block("port", 0x1000);
  bar0.mount(0x82000, block);
  // The accessor gets the host address of the mounted block, while the trace reports offsets from
  // the start of BAR0. Register 0x1C is therefore expected as 0x82000 + 0x1C = 0x8201C.
  const uint64_t base = reinterpret_cast<uint64_t>(bar0.memory()) + 0x82000;
  vqregport::PCIRegisterAccessor accessor(base, 0x1000);
  EXPECT_EQ(accessor.getMappedBase(), base);
  EXPECT_EQ(accessor.getSize(), 0x1000u);

  host::startTrace();
  tStatus status;
  // Only the low 32 bits of the value are written.
  accessor.write32(0x1C, 0x123456789ull, status);
  EXPECT_EQ(accessor.read32(0x1C, status), 0x23456789u);
  // A status that already holds an error must keep both calls off the bus: the read answers 0 and
  // the write of 5 is dropped. The two-entry trace and the final block content confirm it.
  tStatus failed;
  failed.code = -52005;
  EXPECT_EQ(accessor.read32(0x1C, failed), 0u);
  accessor.write32(0x1C, 5, failed);
  host::stopTrace();

  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(failed.getCode(), -52005);
  EXPECT_EQ(bar0Accesses(), (std::vector<Access>{{TraceEvent::Kind::kWrite, 0x8201C, 0x23456789},
                                                 {TraceEvent::Kind::kRead, 0x8201C, 0x23456789}}));
  EXPECT_EQ(block.peek(0x1C), 0x23456789u);
}

// The fixture's context turns an accessor offset into the pair the target sees: offset 0x10
// becomes 5 and 0x4000 + 0x10 = 0x4010.
struct InstructionAccessorTest : testing::Test {
  vqtest::RecordingTarget target;
  vqtest::FixedContext context{5, 0x4000};
};

TEST_F(InstructionAccessorTest, AddressesThroughTheContextWithTheAccessorsTimeout) {
  vqifw::InstructionRegisterAccessor accessor(&target, &context, true);
  target.values[{5, 0x4010}] = 0x1122334455667788ull;
  tStatus status;
  EXPECT_EQ(accessor.read(0x10, status), 0x1122334455667788ull);
  // The narrow reads do not mask.
  EXPECT_EQ(accessor.read32(0x10, status), 0x1122334455667788ull);
  EXPECT_EQ(accessor.read16(0x10, status), 0x1122334455667788ull);
  EXPECT_EQ(accessor.read8(0x10, status), 0x1122334455667788ull);
  // Narrow writes, unlike narrow reads, cut the value to their width before it reaches the target:
  // 0x12345 arrives as 0x2345 from write16, and 0x1FF as 0xFF from write8.
  accessor.write(0x18, 0xAABBCCDDEEFF0011ull, status);
  accessor.write32(0x1C, 0xFFFFFFFFu, status);
  accessor.write16(0x20, 0x12345, status);
  accessor.write8(0x24, 0x1FF, status);
  EXPECT_EQ(status.getCode(), 0);
  // Reads reach the target with the acknowledge flag false even though this accessor was built
  // with true; only writes carry the flag.
  const TargetCall read{TargetCall::kRead, 5, 0x4010, 0, false, 1000};
  EXPECT_EQ(target.calls,
            (std::vector<TargetCall>{read, read, read, read,
                                     {TargetCall::kWrite, 5, 0x4018, 0xAABBCCDDEEFF0011ull, true, 1000},
                                     {TargetCall::kWrite, 5, 0x401C, 0xFFFFFFFFull, true, 1000},
                                     {TargetCall::kWrite, 5, 0x4020, 0x2345, true, 1000},
                                     {TargetCall::kWrite, 5, 0x4024, 0xFF, true, 1000}}));
}

TEST_F(InstructionAccessorTest, AckByteFollowsTheFlagSetAndRestore) {
  vqifw::InstructionRegisterAccessor posted(&target, &context, false);
  EXPECT_EQ(posted.getAck(), 0);
  tStatus status;
  posted.write32(0, 1, status);
  posted.setAck(1);
  posted.write32(0, 2, status);
  // restoreAck returns to the flag given at construction and hands that flag back, so the third
  // write is unacknowledged again.
  EXPECT_EQ(posted.restoreAck(), 0);
  posted.write32(0, 3, status);
  vqifw::InstructionRegisterAccessor acked(&target, &context, true);
  acked.setAck(0);
  EXPECT_EQ(acked.restoreAck(), 1);
  ASSERT_EQ(target.calls.size(), 3u);
  EXPECT_FALSE(target.calls[0].ack);
  EXPECT_TRUE(target.calls[1].ack);
  EXPECT_FALSE(target.calls[2].ack);
}

TEST_F(InstructionAccessorTest, AFailedReadReturnsZeroAndKeepsTheError) {
  vqifw::InstructionRegisterAccessor accessor(&target, &context, true);
  // The preset 77 makes the zero result meaningful: it comes from the failure and not from an
  // address without a value.
  target.values[{5, 0x4000}] = 77;
  target.failWith = static_cast<int32_t>(0xbffa8180u);
  tStatus status;
  EXPECT_EQ(accessor.read(0, status), 0u);
  EXPECT_EQ(status.getCode(), static_cast<int32_t>(0xbffa8180u));
  // Once the status holds an error the target does nothing.
  EXPECT_EQ(accessor.read(0, status), 0u);
  accessor.write(0, 1, status);
  // The failing read itself is recorded; the later read and write are not.
  EXPECT_EQ(target.calls.size(), 1u);
}

TEST(InstructionAccessorOverThePort, AnAcknowledgedWriteEndsInOnePortWait) {
  host::SimulatedTime sim;
  host::RegisterFileSpace space;
  space.preset(2, 0x308, 0xCAFE);
  vqtest::RegisterPortRig rig{space};
  tStatus status;
  vqregport::RegisterPort port(&rig.accessor, status);
  vqifw::Context context;
  context.assign(2, 0x300, 2201, 0, 1, 1);
  vqifw::InstructionRegisterAccessor accessor(&port, &context, true);
  using vqtest::R;
  using vqtest::W;
  // Tracing starts after the port is built, so accesses made by its constructor are not in the
  // expected list.
  rig.trace();
  // The context base 0x300 plus 4 gives 0x304. The value sits in bits 12 to 27 of the word written
  // to 0x1C, so 0x1234 yields 0x21234042 and 0x1235 yields 0x21235042. Register 0x30 is read once,
  // before the first write, and each operation then has a single read of 0x2C.
  accessor.write32(0x4, 0x1234, status);
  accessor.write32(0x4, 0x1235, status);
  EXPECT_EQ(accessor.read32(0x8, status), 0xCAFEu);
  EXPECT_EQ(status.getCode(), 0);
  // 0x304 needs address bits 8-15 in 0x18 besides the issuing write.
  EXPECT_EQ(rig.take(),
            (std::vector<vqtest::PortAccess>{R(0x30, 16), W(0x18, 0x30), W(0x1C, 0x21234042),
                                             R(0x2C, 1), W(0x18, 0x30), W(0x1C, 0x21235042),
                                             R(0x2C, 1), W(0x18, 0x30), W(0x1C, 0x10000082),
                                             R(0x2C, 1), R(0x24, 0xCAFE)}));
  EXPECT_EQ(space.value(2, 0x304), 0x1235u);
}

}  // namespace
