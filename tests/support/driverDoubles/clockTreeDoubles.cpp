/*
 * Sends a DAC code as one SPI word unless a forced failure is pending, and counts attempts, failed
 * ones included.
 */
#include "clockTreeDoubles.h"

#include "vqkora/status/statusCodes.h"

namespace vqtest {

AdjustmentDacStandIn::~AdjustmentDacStandIn() {}

bool AdjustmentDacStandIn::writeDac(uint16_t code, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  ++writes;
  if (failNext != 0) {
    --failNext;
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady);
    return false;
  }
  // Index 2 with code 0x8000 gives 0x348000.
  bus_.spiWrite(2, 0, 0x300000u | ((1u << index_) << 16) | code, status);
  return status.isNotFatal();
}

}  // namespace vqtest
