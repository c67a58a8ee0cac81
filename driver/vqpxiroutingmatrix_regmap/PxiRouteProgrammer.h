// The routing library's route programmer over the PXI routing host: one
// routing register write per call.
#pragma once
#include "vqbrig/RouteProgrammer.h"
#include "vqpxiroutingmatrix_regmap/PxiTriggerRoutingHost.h"

namespace vqpxiroutingmatrix {

class PxiRouteProgrammer : public vqbrig::RouteProgrammer {
 public:
  explicit PxiRouteProgrammer(PxiTriggerRoutingHost* host) : host_(host) {}
  ~PxiRouteProgrammer() override {}

  void beginProgramming(nVQKORAS100::tStatus&) override {}
  // The target is not used: the address names the register.
  void programRoute(uint64_t target, uint32_t address, uint32_t value,
                    nVQKORAS100::tStatus& status) override;
  void endProgramming(nVQKORAS100::tStatus&) override {}

  // The FPGA is gone (un-programmed): from here on the routing
  // bookkeeping changes only the database, and nothing reaches the port.
  void detachHardware() { __atomic_store_n(&detached_, 1, __ATOMIC_RELEASE); }

 private:
  PxiTriggerRoutingHost* host_;
  uint8_t detached_ = 0;
};

}  // namespace vqpxiroutingmatrix
