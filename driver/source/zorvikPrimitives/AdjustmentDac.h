// One output of the board's adjustment DAC as the primitives use it.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class AdjustmentDac {
 public:
  virtual ~AdjustmentDac();
  // Writes the code with the update command; true when the register was
  // dirty (every call with a clean status writes).
  virtual bool writeDac(uint16_t code, nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqzorvikkbd
