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
