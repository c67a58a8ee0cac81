// An FPGA IP block (host::IpBlockSpace) as the instruction target the block
// maps run on, without the register port: a log of the instructions and the
// k-th instruction failing with the port's code, the others going through.
// Built without RTTI, like the driver it derives from.
#pragma once
#include <cstdint>
#include <vector>

#include "host/ipBlock.h"
#include "vqifw/InstructionTarget.h"

namespace vqtest {

using IpRegister = host::IpRegister;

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

  explicit IpBlockTarget(std::vector<IpRegister> registers) : space_(std::move(registers)) {}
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

  host::IpBlockSpace& space() { return space_; }
  void setValue(uint64_t address, uint64_t value) { space_.setValue(address, value); }
  void riseAfterStrobe(uint64_t strobe, uint64_t strobeMask, uint64_t done, uint64_t doneMask,
                       unsigned reads) {
    space_.riseAfterStrobe(strobe, strobeMask, done, doneMask, reads);
  }
  // The k-th instruction from now (1 = the next) fails with the port's code.
  void failInstruction(uint64_t k) { failAt_ = issued_ + k; }

  const std::vector<IpInstruction>& log() const { return log_; }
  void clearLog() { log_.clear(); }

 private:
  bool failsNow();

  host::IpBlockSpace space_;
  std::vector<IpInstruction> log_;
  uint64_t issued_ = 0;
  uint64_t failAt_ = 0;
};

}  // namespace vqtest
