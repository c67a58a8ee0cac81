#include "clockTreeDoubles.h"

#include "vqkora/status/statusCodes.h"

namespace vqtest {

AdjustmentDacStandIn::~AdjustmentDacStandIn() {}

bool AdjustmentDacStandIn::writeDac(uint16_t code, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  bus_.spiWrite(2, 0, 0x300000u | ((1u << index_) << 16) | code, status);
  return status.isNotFatal();
}

MgtLinkStandIn::~MgtLinkStandIn() {}

void MgtLinkStandIn::initializeMgt(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  ++bringUps;
  link_.setTransmitterUp(false);
  if (failBringUp) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady);
    return;
  }
  link_.setTransmitterUp(true);
}

void MgtLinkStandIn::checkMgtStatus(bool linkExpected, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  ++checks;
  if (linkExpected && !link_.synced()) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusHardwareNotReady);
  }
}

}  // namespace vqtest
