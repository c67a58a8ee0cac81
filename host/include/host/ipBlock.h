// An FPGA IP block in the instruction space behind the register port: a
// register file with a width and sides per register (64-bit results for
// 64-bit registers) and done bits that rise a number of reads after their
// strobe. Reported: an instruction to an address where no register lies, a
// read without a read side, a write without a write side, data wider than
// the register.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "host/registerPort.h"

namespace host {

struct IpRegister {
  uint64_t address;   // in the instruction space
  unsigned width;     // 32 or 64
  bool readable;
  bool writable;
};

class IpBlockSpace : public InstructionSpace {
 public:
  explicit IpBlockSpace(std::vector<IpRegister> registers);

  InstructionAnswer execute(const Instruction& instruction) override;

  // A read-side value the hardware drives.
  void setValue(uint64_t address, uint64_t value) { values_[address] = value; }
  uint64_t value(uint64_t address) const;
  // The last value written to a register (0 before any write) and how many
  // writes it took.
  uint64_t lastWritten(uint64_t address) const;
  uint64_t writes(uint64_t address) const;
  // Bit `doneMask` of `done` reads 1 from the `reads`-th read after a write
  // to `strobe` with `strobeMask` set (and 0 before).
  void riseAfterStrobe(uint64_t strobe, uint64_t strobeMask, uint64_t done, uint64_t doneMask,
                       unsigned reads);

 private:
  const IpRegister* find(uint64_t address) const;

  std::vector<IpRegister> registers_;
  std::map<uint64_t, uint64_t> values_;
  std::map<uint64_t, uint64_t> written_;
  std::map<uint64_t, uint64_t> writeCounts_;
  struct Rise {
    uint64_t strobe, strobeMask, done, doneMask;
    unsigned reads;
    bool armed;
    unsigned seen;
  };
  std::vector<Rise> rises_;
};

}  // namespace host
