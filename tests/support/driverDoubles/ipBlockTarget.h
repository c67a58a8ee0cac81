// An FPGA IP block behind the register port, as the instruction target the
// block maps run on: a register file with a width and sides per register,
// done bits that rise a number of reads after their strobe, and the k-th
// instruction failing with the port's code. Reported: an instruction to an
// address where no register lies, a read without a read side, a write
// without a write side, data wider than the register. Built without RTTI,
// like the driver it derives from.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "vqifw/InstructionTarget.h"

namespace vqtest {

struct IpRegister {
  uint64_t address;
  unsigned width;   // 32 or 64
  bool readable;
  bool writable;
};

struct IpInstruction {
  bool isWrite;
  uint8_t subsystem;
  uint64_t address;
  uint64_t data;   // written, or the result of a read (0 when it failed)
  bool ack;
  bool failed;
  bool operator==(const IpInstruction&) const = default;
};

class IpBlockTarget : public vqifw::InstructionTarget {
 public:
  static constexpr int64_t kReadFailure = static_cast<int32_t>(0xbffa8180u);
  static constexpr int64_t kWriteFailure = static_cast<int32_t>(0xbffa8181u);

  explicit IpBlockTarget(std::vector<IpRegister> registers);
  ~IpBlockTarget() override;

  void read(const vqifw::ReadInstruction* instruction, uint64_t* result,
            nVQKORAS100::tStatus& status, int32_t timeoutMs) override;
  void readMultiple(const vqifw::ReadInstruction* instructions, uint64_t count,
                    uint64_t* results, nVQKORAS100::tStatus& status,
                    int32_t timeoutMs) override;
  void write(const vqifw::WriteInstruction* instruction, bool ack, nVQKORAS100::tStatus& status,
             int32_t timeoutMs) override;
  void writeMultiple(const vqifw::WriteInstruction* instructions, uint64_t count, bool ack,
                     nVQKORAS100::tStatus& status, int32_t timeoutMs) override;
  void recover(nVQKORAS100::tStatus& status) override;

  // A read-side value the hardware drives.
  void setValue(uint64_t address, uint64_t value) { values_[address] = value; }
  uint64_t value(uint64_t address) const;
  // Bit `doneMask` of `done` reads 1 from the `reads`-th read after a write
  // to `strobe` with `strobeMask` set (0 before any such write).
  void riseAfterStrobe(uint64_t strobe, uint64_t strobeMask, uint64_t done, uint64_t doneMask,
                       unsigned reads);
  // The k-th instruction from now (1 = the next) fails with the port's code.
  void failInstruction(uint64_t k) { failAt_ = issued_ + k; }

  const std::vector<IpInstruction>& log() const { return log_; }
  void clearLog() { log_.clear(); }

 private:
  const IpRegister* find(uint64_t address) const;
  bool failsNow();

  std::vector<IpRegister> registers_;
  std::map<uint64_t, uint64_t> values_;
  std::vector<IpInstruction> log_;
  uint64_t issued_ = 0;
  uint64_t failAt_ = 0;
  struct Rise {
    uint64_t strobe, strobeMask, done, doneMask;
    unsigned reads;
    bool armed;
    unsigned seen;
  };
  std::vector<Rise> rises_;
};

}  // namespace vqtest
