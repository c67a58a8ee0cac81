// The 32-bit access through which FIFO register blocks reach FPGA registers.
#pragma once
#include <stdint.h>

#include "vqkora/status/statusCodes.h"
#include "vqteshddk/function/ioAccessor/iIoAccessor.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nFifo {

// Sits between the register blocks and an accessor it does not own, which therefore has to outlive
// it. Both calls are virtual, so a derived class can reach the registers in another way.
class tFpgaAccessorStrategy {
 public:
  tFpgaAccessorStrategy(nVQK9K_1_1::iIoAccessor* accessor, nVQKORAS100::tStatus& status)
      : accessor_(accessor) {
    if (status.isNotFatal() && accessor_ == nullptr) {
      VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    }
  }
  virtual ~tFpgaAccessorStrategy() {}
  virtual uint32_t read32(uint32_t offset, nVQKORAS100::tStatus& status) {
    // All ones stands for a value that was not read. Every bit tests as set in it, so callers must
    // check status before trusting a bit.
    if (status.isFatal() || accessor_ == nullptr) return 0xFFFFFFFFu;
    return accessor_->read32(offset, status);
  }
  virtual void write32(uint32_t offset, uint32_t value, nVQKORAS100::tStatus& status) {
    if (status.isFatal() || accessor_ == nullptr) return;
    accessor_->write32(offset, value, status);
  }

 private:
  nVQK9K_1_1::iIoAccessor* accessor_;
};

}  // namespace nFifo
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
