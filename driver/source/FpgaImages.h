// The three FPGA configuration images the driver carries, chosen by PCI
// subsystem ID.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

struct tFpgaImage {
  const uint8_t* data;
  uint64_t size;
};

// {null, 0} and -52005 for an ID outside the six.
tFpgaImage getFpgaImage(uint16_t subsystemId, nVQKORAS100::tStatus& status);

}  // namespace vqzorvikkbd
