// Read and write instructions of the FPGA's instruction space, as the
// contexts build them and the instruction target executes them.
#pragma once
#include <stdint.h>

namespace vqifw {

struct ReadInstruction {
  uint8_t subsystem;
  uint64_t address;
};

struct WriteInstruction {
  uint8_t subsystem;
  uint64_t address;
  uint64_t data;
};

}  // namespace vqifw
