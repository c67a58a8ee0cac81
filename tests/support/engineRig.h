// One board's engine blocks behind the register port, the driver's port on
// them and an engine host over the port; and the instructions each block
// saw, read back from the port model's log.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/engineBlocks.h"
#include "host/faults.h"
#include "host/memory.h"
#include "host/time.h"
#include "registerPortRig.h"
#include "source/hxfpga/ZorvikHXFpga.h"
#include "vqregport/RegisterPort.h"

namespace vqtest {

struct BlockAccess {
  bool read;
  uint32_t reg;
  uint64_t data;
  bool operator==(const BlockAccess&) const = default;
};
inline BlockAccess Rd(uint32_t reg) { return {true, reg, 0}; }
inline BlockAccess Wr(uint32_t reg, uint64_t data) { return {false, reg, data}; }

// Named calls of a command interface, each given a status.
using StatusCalls =
    std::vector<std::pair<const char*, std::function<void(nVQKORAS100::tStatus&)>>>;

// Each call handed a status that already holds an error keeps that code and
// sends no instruction (`since` answers the block's instructions since the
// last time it was asked).
inline void expectEachStopsAtAnError(const StatusCalls& calls,
                                     const std::function<std::vector<BlockAccess>()>& since) {
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    nVQKORAS100::tStatus s;
    s.setCode(-52018, "test", "here", 1);
    call(s);
    EXPECT_EQ(s.getCode(), -52018);
    EXPECT_TRUE(since().empty());
  }
}

// Every engine test: simulated time, and every kernel block given back.
struct EngineTest : testing::Test {
  host::SimulatedTime sim;
  uint64_t blocksBefore = host::liveKernelBlocks();
  void TearDown() override {
    host::disarmAllFaults();
    EXPECT_EQ(host::liveKernelBlocks(), blocksBefore);
  }
};

// Instructions that take a millisecond each: the reads of a poll come that
// far apart, so the test can tell on which side of its deadline each fell.
inline constexpr uint64_t kSlowPortNs = 1000000;
// How long before its first read a poll may take its deadline.
inline constexpr uint64_t kDeadlineSlackNs = 10000;

// A poll that timed out after `timeoutNs`: the read before the last came
// before the deadline, the last one after it.
inline void expectALastReadPastTheDeadline(const std::vector<uint64_t>& reads,
                                           uint64_t timeoutNs) {
  ASSERT_GE(reads.size(), 2u);
  const uint64_t latest = reads.front() + timeoutNs;   // no deadline is later
  EXPECT_LT(reads[reads.size() - 2], latest);
  EXPECT_GE(reads.back(), latest - kDeadlineSlackNs);
}

class EngineRig {
 public:
  explicit EngineRig(const host::EngineLayout& layout = host::EngineLayout::twoChannels(),
                     host::Backplane* backplane = nullptr)
      : fpga(layout, backplane), rig(fpga.space) {
    nVQKORAS100::tStatus s;
    port = std::make_unique<vqregport::RegisterPort>(&rig.accessor, s);
    portCode = s.getCode();
  }
  ~EngineRig() {
    engines.reset();
    port.reset();
  }

  // Builds and initialises the host as the FPGA object does.
  int64_t bringUp() {
    engines = std::make_unique<vqzorvikkbd::ZorvikHXFpga>(port.get());
    nVQKORAS100::tStatus s;
    engines->initialize(s);
    return s.getCode();
  }

  uint64_t mark() const { return rig.model.issuedCount(); }

  // The instructions to one block since `from` (an earlier mark()).
  std::vector<BlockAccess> accesses(uint16_t uid, uint8_t instance, uint64_t from = 0) const {
    const uint64_t base = fpga.baseOf(uid, instance);
    std::vector<BlockAccess> out;
    const auto log = rig.model.log();
    for (uint64_t i = from; i < log.size(); ++i) {
      const host::Instruction& in = log[i];
      if (in.subsystem != host::EngineFpga::kSubsystem || in.address < base ||
          in.address >= base + host::EngineFpga::kBlockSpan) {
        continue;
      }
      out.push_back({in.read, static_cast<uint32_t>(in.address - base), in.read ? 0 : in.data});
    }
    return out;
  }
  // When each read of one register of a block since `from` was issued.
  std::vector<uint64_t> readTimes(uint16_t uid, uint8_t instance, uint32_t reg,
                                  uint64_t from) const {
    const uint64_t address = fpga.baseOf(uid, instance) + reg;
    const auto log = rig.model.log();
    const auto times = rig.model.logTimesNs();
    std::vector<uint64_t> out;
    for (uint64_t i = from; i < log.size(); ++i) {
      if (log[i].read && log[i].subsystem == host::EngineFpga::kSubsystem &&
          log[i].address == address) {
        out.push_back(times[i]);
      }
    }
    return out;
  }
  std::vector<BlockAccess> writes(uint16_t uid, uint8_t instance, uint64_t from = 0) const {
    std::vector<BlockAccess> out;
    for (const BlockAccess& a : accesses(uid, instance, from)) {
      if (!a.read) out.push_back(a);
    }
    return out;
  }

  host::EngineFpga fpga;
  RegisterPortRig rig;
  std::unique_ptr<vqregport::RegisterPort> port;
  int64_t portCode = 0;
  std::unique_ptr<vqzorvikkbd::ZorvikHXFpga> engines;
};

}  // namespace vqtest
