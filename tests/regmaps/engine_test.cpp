// Engine behaviour the chip maps do not exercise, on a small generated map
// with write-only and read-only objects at one offset and an empty read
// layout.
#include <gtest/gtest.h>

#include <vector>

#include "driverDoubles/EngineExampleRegMap.h"
#include "regMapTestSupport.h"

namespace {

using namespace vqtest;
using Map = vqtest::tEngineExampleRegMap;

class EngineMap : public ::testing::Test {
 protected:
  host::SimulatedSpiBus bus;
  SpiBusStandIn spi{bus};
  vqzorvikkbd::SpiRegisterAccessor accessor{&spi, 3, 2};
  Map map{&accessor, 0, 0, 0xFFFFFFFF};
  Map probe{&accessor, 0, 0, 0};   // acceptance probes stay off the bus
  tStatus status;

  std::vector<uint32_t> written() const {
    std::vector<uint32_t> out;
    for (const host::SpiTransfer& t : bus.writes()) out.push_back(t.address * 4);
    return out;
  }
};

TEST_F(EngineMap, WriteOnlyAndReadOnlyObjectsShareAnOffset) {
  bus.poke(3, 2, 0x5A);
  map.set(0x80000008, 0x3C, status, 0);
  EXPECT_EQ(map.clearAlarm.shadow, 0x3Cu);
  EXPECT_EQ(map.alarm.shadow, 0u);

  struct Case {
    Op op;
    uint32_t id;
    bool accepted;
  };
  const Case cases[] = {
      {Op::kGet, 0x80000008, true},     {Op::kGet, 0xC0000008, true},
      {Op::kSet, 0xC0000008, false},    {Op::kRead, 0x80000008, false},
      {Op::kRead, 0xC0000008, true},    {Op::kRead, 0x00000008, false},
      {Op::kRead, 0x40000008, true},    {Op::kFlush, 0xC0000008, false},
      {Op::kRefresh, 0x80000008, false}, {Op::kRefresh, 0x00000008, false},
      {Op::kFlush, 0x00000008, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accepts(probe, c.op, c.id), c.accepted) << std::hex << c.id;
  }
  tStatus s;
  uint64_t value = 0;
  bus.clearTransfers();
  map.read(0xC0000008, value, s, 0);
  EXPECT_EQ(value, 0x5Au);
  EXPECT_EQ(map.clearAlarm.shadow, 0x3Cu);   // the other object keeps its shadow
  map.flush(0x80000008, false, s, 0);
  EXPECT_EQ(bus.peek(3, 2), 0x3Cu);
  EXPECT_EQ(map.clearAlarm.shadow, 0u);      // all of it self-clears
  EXPECT_EQ(s.getCode(), 0);
}

TEST_F(EngineMap, SplitRegisterAnswersItsReadLayoutOnlyToRead) {
  bus.poke(3, 0, 0xAB20);
  EXPECT_TRUE(accepts(probe, Op::kGet, 0x00000000));    // strobe, write side only
  EXPECT_FALSE(accepts(probe, Op::kRead, 0x00000000));
  EXPECT_TRUE(accepts(probe, Op::kRead, 0x08000000));   // 5:4 in both layouts
  EXPECT_FALSE(accepts(probe, Op::kGet, 0x48000000));   // bit 30 on a writable register's field
  EXPECT_TRUE(accepts(probe, Op::kFlush, 0x48000000));  // ...names its read side for flush
  EXPECT_TRUE(accepts(probe, Op::kRefresh, 0x48000000));
  uint64_t value = 0;
  map.read(0x04000000, value, status, 0);
  EXPECT_EQ(value, 0xABu);
  map.write(0x00000000, 7, false, status, 0);          // one-bit field: 7 means 1
  ASSERT_FALSE(bus.writes().empty());
  EXPECT_EQ(bus.writes().back().value, 0xAB21u);
  EXPECT_EQ(map.control.shadow, 0xAB20u);              // strobes cleared after the write
  EXPECT_EQ(status.getCode(), 0);
}

TEST_F(EngineMap, RegisterFormatSides) {
  struct Case {
    uint32_t id;
    int64_t code;
    uint32_t count;
  };
  const Case cases[] = {{0xC0000020, 0, 0},              // empty read layout
                        {0x80000020, 0, 1},
                        {0xC000000C, kNotSupported, 0},  // read side of a plain register
                        {0x80000004, kNotSupported, 0},  // write side of a read-only one
                        {0x40000000, 0, 2},              // read layout of the split register
                        {0x00000000, 0, 4},
                        {0xC0000008, 0, 1},
                        {0x80000014, kNotSupported, 0}};
  for (const Case& c : cases) {
    tStatus s;
    uint32_t count = 8;
    pix::FieldType types[8];
    uint64_t masks[8];
    map.getRegisterFormat(c.id, count, types, masks, s);
    EXPECT_EQ(s.getCode(), c.code) << std::hex << c.id;
    EXPECT_EQ(count, c.count) << std::hex << c.id;
  }
}

TEST_F(EngineMap, WalksTakeWriteAndReadSidesInTableOrder) {
  map.markDirtyRegMap();
  map.flushRegMap(false, status);
  EXPECT_EQ(written(), (std::vector<uint32_t>{0x00, 0x08, 0x0C, 0x10, 0x20, 0x24}));
  map.markDirtyRegMap();
  map.refreshRegMap(status);
  std::vector<uint32_t> read;
  for (const host::SpiTransfer& t : bus.reads()) read.push_back(t.address * 4);
  EXPECT_EQ(read, (std::vector<uint32_t>{0x00, 0x04, 0x08, 0x0C, 0x10, 0x20, 0x24}));
  // Only the write-only object is never read, so only it stays dirty.
  EXPECT_EQ(map.clearAlarm.dirty, 1);
  for (const auto* r : {&map.control.dirty, &map.status.dirty, &map.alarm.dirty,
                        &map.lane0.dirty, &map.lane1.dirty, &map.pulse.dirty,
                        &map.latch.dirty}) {
    EXPECT_EQ(*r, 0);
  }
  EXPECT_EQ(status.getCode(), 0);
}

TEST(EngineMapWindow, WindowFromEightOfSixteen) {
  host::SimulatedSpiBus bus;
  SpiBusStandIn spi{bus};
  vqzorvikkbd::SpiRegisterAccessor accessor{&spi, 3, 0};
  Map map{&accessor, 0, 8, 16};
  EXPECT_EQ(map.clearAlarm.hwAddress, 0u);
  EXPECT_EQ(map.lane1.hwAddress, 8u);
  EXPECT_EQ(map.control.hwAddress, 0xFFFFFFF8u);   // below the window: wraps
  std::vector<int> reach;
  for (const auto* r : {&map.control.accessible, &map.status.accessible,
                        &map.clearAlarm.accessible, &map.alarm.accessible,
                        &map.lane0.accessible, &map.lane1.accessible, &map.pulse.accessible}) {
    reach.push_back(*r);
  }
  EXPECT_EQ(reach, (std::vector<int>{0, 0, 1, 1, 1, 1, 0}));

  tStatus status;
  uint64_t value = 0;
  map.read(0xC0000004, value, status, 0);
  EXPECT_EQ(status.getCode(), kNotFound);
  EXPECT_EQ(value, 0x80u);

  tStatus walk;
  map.markDirtyRegMap();
  map.flushRegMap(false, walk);
  EXPECT_EQ(walk.getCode(), kNotFound);
  std::vector<uint32_t> written;
  for (const host::SpiTransfer& t : bus.writes()) written.push_back(t.address);
  EXPECT_EQ(written, (std::vector<uint32_t>{0, 4, 8}));
}

// The nested refresh of a write-only register and the nested flush of a
// read-only one are refused, as the map's refresh and flush of their ids are.
TEST_F(EngineMap, NestedAccessOfAMissingSideIsRefused) {
  map.markDirtyRegMap();
  tStatus refresh;
  map.clearAlarm.refresh(refresh);
  EXPECT_EQ(refresh.getCode(), kInvalid);
  tStatus flushAlarm;
  map.alarm.flush(flushAlarm, true);
  EXPECT_EQ(flushAlarm.getCode(), kInvalid);
  tStatus flushStatus;
  map.status.flush(flushStatus, false);
  EXPECT_EQ(flushStatus.getCode(), kInvalid);
  EXPECT_EQ(map.clearAlarm.dirty, 1);
  EXPECT_EQ(map.alarm.dirty, 1);
  EXPECT_EQ(map.status.dirty, 1);
  EXPECT_EQ(bus.transferCount(), 0u);
}

TEST_F(EngineMap, SetterMergesWithoutTouchingTheBus) {
  EXPECT_EQ(&map.lane1.setDelay(0x1F, status), &map.lane1);
  EXPECT_EQ(map.lane1.shadow, 0xFFu);   // 0xF already there: unchanged
  EXPECT_EQ(map.lane1.dirty, 0);
  map.lane1.setDelay(0x3, status);
  EXPECT_EQ(map.lane1.shadow, 0xF3u);
  EXPECT_EQ(map.lane1.dirty, 1);
  EXPECT_EQ(map.lane0.dirty, 0);
  EXPECT_EQ(bus.transferCount(), 0u);
  map.control.writeMode(vqtest::nEngineExampleRegMap::tMode::kFast, status, false);
  ASSERT_FALSE(bus.writes().empty());
  EXPECT_EQ(bus.writes().back().value, 0x0020u);
  EXPECT_EQ(status.getCode(), 0);
}

TEST_F(EngineMap, OneBitWriterTakesAnyNonZeroValueAsOne) {
  // 2 would clear the bit if the writer only shifted and masked.
  map.pulse.writeStrobe(2, status, false);
  ASSERT_EQ(status.getCode(), 0);
  ASSERT_EQ(bus.writes().size(), 1u);
  EXPECT_EQ(bus.writes().back().value, 0x1u);
  EXPECT_EQ(map.pulse.shadow, 0u);   // self-clearing after the write
  map.pulse.writeStrobe(0, status, true);
  EXPECT_EQ(bus.writes().back().value, 0x0u);
}

// latch: bit 0 a plain one-bit field, bits 1 and 2 marked to take bit 0 of
// the value (bit 1 with a writer), bit 3 plain again.
TEST_F(EngineMap, FlaggedOneBitFieldsTakeBitZeroByIdAndByWriter) {
  struct Case {
    uint32_t id;
    uint64_t value;
    uint32_t shadow;
  };
  const Case cases[] = {
      {0x00000024, 2, 0x1}, {0x20000024, 2, 0x0}, {0x20000024, 3, 0x2},
      {0x10000024, 2, 0x0}, {0x10000024, 5, 0x4}, {0x30000024, 2, 0x8},
  };
  for (const Case& c : cases) {
    map.reinitialize();
    map.set(c.id, c.value, status, 0);
    EXPECT_EQ(map.latch.shadow, c.shadow) << std::hex << c.id << " " << c.value;
  }
  ASSERT_EQ(status.getCode(), 0);

  map.reinitialize();
  map.latch.setArm(2, status);
  EXPECT_EQ(map.latch.shadow, 0x1u);
  map.latch.writeLatch(3, status, false);
  ASSERT_EQ(bus.writes().size(), 1u);
  EXPECT_EQ(bus.writes().back().value, 0x3u);
  map.latch.writeLatch(2, status, false);
  ASSERT_EQ(bus.writes().size(), 2u);
  EXPECT_EQ(bus.writes().back().value, 0x1u);
  EXPECT_EQ(status.getCode(), 0);
}

// A field writer or setter handed a status that holds an error changes no
// shadow and touches no bus, even forced; a warning stops neither.
TEST_F(EngineMap, WritersAndSettersStopAtAnErrorButNotAtAWarning) {
  tStatus failed;
  failed.setCode(-52018, "test", "here", 1);
  map.control.writeMode(vqtest::nEngineExampleRegMap::tMode::kFast, failed, true);
  map.latch.writeLatch(3, failed, true);
  map.lane1.setDelay(0x3, failed);
  EXPECT_EQ(bus.transferCount(), 0u);
  EXPECT_EQ(map.control.dirty, 0);
  EXPECT_EQ(map.latch.shadow, 0u);
  EXPECT_EQ(map.lane1.shadow, 0xFFu);
  EXPECT_EQ(failed.getCode(), -52018);

  tStatus warned;
  warned.setCode(7, "test", "here", 1);
  map.latch.writeLatch(3, warned, false);   // bit 1 takes bit 0 of 3
  ASSERT_EQ(bus.writes().size(), 1u);
  EXPECT_EQ(bus.writes().back().value, 0x2u);
  EXPECT_EQ(warned.getCode(), 7);
}

}  // namespace
