// What executes instructions: the FPGA's register port. Every operation
// returns at once when the status already holds an error. A negative
// time-out (milliseconds) waits without limit.
#pragma once
#include <stdint.h>

#include "vqifw/Instructions.h"
#include "vqkora/status/tStatus.h"

namespace vqifw {

class InstructionTarget {
 public:
  virtual ~InstructionTarget();
  // One read; the result is stored only when the status holds no error after it.
  virtual void read(const ReadInstruction* instruction, uint64_t* result,
                    nVQKORAS100::tStatus& status, int32_t timeoutMs) = 0;
  // read for each instruction in order, result i into results[i].
  virtual void readMultiple(const ReadInstruction* instructions, uint64_t count,
                            uint64_t* results, nVQKORAS100::tStatus& status,
                            int32_t timeoutMs) = 0;
  // One write; with ack, waits for its completion.
  virtual void write(const WriteInstruction* instruction, bool ack,
                     nVQKORAS100::tStatus& status, int32_t timeoutMs) = 0;
  // write for each in order: all but the last without ack, the last with ack.
  virtual void writeMultiple(const WriteInstruction* instructions, uint64_t count, bool ack,
                             nVQKORAS100::tStatus& status, int32_t timeoutMs) = 0;
  // Brings a failed target back (clears its stored failure).
  virtual void recover(nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqifw
