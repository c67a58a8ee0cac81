/*
 * Passes a route's address and value on to the host, unless the hardware was detached: then the
 * call returns without an error, and this test comes before the one for a missing host.
 */
#include "vqpxiroutingmatrix_regmap/PxiRouteProgrammer.h"

#include "vqkora/status/statusCodes.h"

namespace vqpxiroutingmatrix {

void PxiRouteProgrammer::programRoute(uint64_t, uint32_t address, uint32_t value,
                                      nVQKORAS100::tStatus& status) {
  if (status.isFatal() || __atomic_load_n(&detached_, __ATOMIC_ACQUIRE) != 0) return;
  if (host_ == nullptr) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::driverCode(kCodeNoHost));
    return;
  }
  host_->programLine(address, value, status);
}

}  // namespace vqpxiroutingmatrix
