// The FPGA's PXI trigger routing block on one subsystem of the instruction
// space (other subsystems go on to the space behind it).
//
// Registers by instruction address, relative to the block's base: 0 a
// read-back word, 3 read-write, 4 write-only, 5 source count, 6, 7 and 12
// line counts, 8, 9 matrix version, 10 oldest matrix version, 11 matrix id,
// 32 flags; every register up to 2050 a routing register (a destination),
// whose value selects a source (type bits 0-7, selector bits 8-30) and, for
// the trigger-line groups A (512-767) and B (768-1023), bit 31 switches the
// line on. All routing registers read 0 after a load.
//
// Reported as violations: a group write that switches its line on or off
// and changes the source in the same word; a group line index of 32 or
// more; a write of a read-only register; an access outside the block.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "host/registerPort.h"

namespace host {

class RoutingMatrixModel : public InstructionSpace {
 public:
  static constexpr uint32_t kLastRegister = 2050;
  static constexpr uint32_t kEnable = 0x80000000u;

  RoutingMatrixModel(uint8_t subsystem, uint64_t baseOffset, InstructionSpace* rest = nullptr);

  InstructionAnswer execute(const Instruction& instruction) override;

  // A new FPGA load: every routing register 0.
  void load();

  // Switches: what the block's registers report.
  uint32_t readback = 0x1;
  uint32_t sourceCount = 46;
  uint32_t lineCountA = 32;
  uint32_t lineCountB = 32;
  uint32_t lineCountC = 32;
  uint32_t matrixVersion = 1;
  uint32_t matrixOldestVersion = 1;
  uint32_t matrixId = 1;

  // The matrix as decoded: destination register -> its value.
  struct Route {
    uint32_t sourceCode;   // bits 0-30
    bool enabled;          // bit 31
  };
  Route route(uint32_t reg) const;
  uint32_t value(uint32_t reg) const;
  // Every routing write {register, value}, in order.
  std::vector<std::pair<uint32_t, uint32_t>> writes() const;
  void clearLog();

 private:
  static bool isReadOnly(uint32_t reg);

  uint8_t subsystem_;
  uint64_t base_;
  InstructionSpace* rest_;
  mutable std::mutex lock_;
  std::map<uint32_t, uint32_t> registers_;
  std::vector<std::pair<uint32_t, uint32_t>> writes_;
};

}  // namespace host
