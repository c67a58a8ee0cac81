// The channel and Brev maps on the whole road: instruction accessor, the
// driver's register port, the port model in BAR0 and the IP block behind
// it. 64-bit registers travel as one 64-bit instruction and come back as a
// 64-bit result; an instruction that fails at the port leaves its register
// as it was and the port's code in the status.
#include <gtest/gtest.h>

#include "driverDoubles/instructionDoubles.h"
#include "host/ipBlock.h"
#include "host/time.h"
#include "objects/codegen/pixgen/BasicBrevGenRegMap.h"
#include "registerPortRig.h"
#include "vqifw/InstructionRegisterAccessor.h"
#include "vqregport/RegisterPort.h"
#include "zorvikRegMaps/VQWAVOY13Channel.h"

namespace {

using nVQKORAS100::tStatus;
using zorvikRegMaps::tVQWAVOY13Channel;

constexpr uint8_t kSubsystem = 9;
constexpr uint32_t kBase = 0x2000;

template <class tMap>
std::vector<host::IpRegister> blockOf() {
  std::vector<host::IpRegister> out;
  for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) {
    const pix::tRegisterInfo& r = tMap::kTable.registers[i];
    out.push_back({kBase + r.offset, r.width, pix::hasReadSide(r.access),
                   pix::hasWriteSide(r.access)});
  }
  return out;
}

template <class tMap>
struct PortRig {
  host::SimulatedTime sim;
  host::IpBlockSpace block{blockOf<tMap>()};
  vqtest::RegisterPortRig rig{block};
  tStatus constructed;
  vqregport::RegisterPort port{&rig.accessor, constructed};
  vqtest::FixedContext context{kSubsystem, kBase};
  vqifw::InstructionRegisterAccessor accessor{&port, &context, true};
  tMap map{&accessor, 0, 0, 0xFFFFFFFF};
  size_t seen = 0;

  // Instructions the port issued since the last call.
  std::vector<host::Instruction> issued() {
    const std::vector<host::Instruction> all = rig.model.log();
    std::vector<host::Instruction> out(all.begin() + static_cast<long>(seen), all.end());
    seen = all.size();
    return out;
  }
};

host::Instruction write(uint32_t reg, uint64_t data) {
  return {kSubsystem, kBase + reg, data, false, true};
}
host::Instruction read(uint32_t reg) { return {kSubsystem, kBase + reg, 0, true, false}; }

TEST(IpBlockThroughPort, WidthsTravelAsTheyAre) {
  PortRig<tVQWAVOY13Channel> r;
  ASSERT_EQ(r.constructed.getCode(), 0);
  r.block.setValue(kBase + 0x14, 0xAAAABBBBCCCCDDDDull);
  tStatus s;
  r.map.write(0x03000006, 1, false, s, 0);
  r.map.write(0x03000006, 1, false, s, 0);
  r.map.write(0x80000012, 0x89ABCDEF, false, s, 0);
  uint64_t v = 0;
  r.map.read(0x41000014, v, s, 0);
  EXPECT_EQ(v, 0xAAAABBBBu);
  EXPECT_EQ(s.getCode(), 0);
  EXPECT_EQ(r.issued(), (std::vector<host::Instruction>{write(0x06, 1ull << 48),
                                                        write(0x12, 0x89ABCDEF), read(0x14)}));
  EXPECT_EQ(r.block.value(kBase + 0x06), 0u) << "write-only: nothing to read back";
}

TEST(IpBlockThroughPort, CalculationDoneRisesAfterItsStrobe) {
  PortRig<tVQWAVOY13Channel> r;
  r.block.riseAfterStrobe(kBase + 0x15, 1, kBase + 0x16, 1, 3);
  tStatus s;
  r.map.write(0x00000015, 1, false, s, 0);
  int reads = 0;
  while (!r.map.calculationDoneReg.readCalculationDone(s) && reads < 10) ++reads;
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(s.getCode(), 0);
}

// The port fails the k-th instruction of a walk: its code stays in the
// status, the failed register stays dirty with its strobes, and every later
// register of the walk meets the port's stored failure and stays dirty too
// (the port keeps failing until it is recovered).
TEST(IpBlockThroughPort, AFailedInstructionInAWalk) {
  PortRig<basicbrevgenregmap::tBasicBrevGenRegMap> r;
  const uint64_t before = r.rig.model.issuedCount();
  r.rig.model.failInstruction(before + 2, 1);
  r.map.reset.shadow = 1;
  tStatus s;
  r.map.flushRegMap(false, s);
  EXPECT_EQ(s.getCode(), static_cast<int32_t>(vqregport::kCodeInstructionError));
  EXPECT_EQ(r.issued(), (std::vector<host::Instruction>{write(0, 0), write(1, 1)}));
  EXPECT_EQ(r.map.enable.dirty, 0);
  EXPECT_EQ(r.map.reset.dirty, 1);
  EXPECT_EQ(r.map.reset.shadow, 1u) << "the strobe stays set";
  EXPECT_EQ(r.map.configuration.dirty, 1);
  EXPECT_EQ(r.map.coarseBrevAdjustStart.dirty, 1);
  tStatus recovered;
  r.port.recover(recovered);
  ASSERT_EQ(recovered.getCode(), 0);
  r.map.flushRegMap(false, recovered);
  EXPECT_EQ(recovered.getCode(), 0);
  EXPECT_EQ(r.issued(),
            (std::vector<host::Instruction>{write(1, 1), write(2, 0), write(3, 0), write(4, 0)}));
  EXPECT_EQ(r.map.reset.shadow, 0u);
}

}  // namespace
