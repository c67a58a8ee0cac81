// One output of the adjustment-DAC bank, as the primitives use it.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

class AdjustmentDac {
 public:
  virtual ~AdjustmentDac() {}
  // True when the code went to the chip.
  virtual bool writeDac(uint16_t code, nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqzorvikkbd
