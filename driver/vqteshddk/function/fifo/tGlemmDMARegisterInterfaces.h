// A FIFO's register block in the FPGA window: command bits, status bits
// and the grant register.
#pragma once
#include <stdint.h>

#include "vqteshddk/function/fifo/tFpgaAccessorStrategy.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nFifo {

class tGlemmDMARegisterInterfaces {
 public:
  enum : uint32_t { kControl = 0x00, kStatus = 0x04, kGrant = 0x08 };
  // Control bits (write one).
  enum : uint32_t {
    kBitReset = 0,
    kBitStart = 1,
    kBitStop = 2,
    kBitClear = 4,
    kBitContinuousStop = 9,
    kBitContinuousFinish = 10,
  };
  // Status bits.
  enum : uint32_t { kBitResetDone = 0, kBitStopped = 1 };
  static constexpr uint32_t kConfirmTimeoutMs = 1000;

  tGlemmDMARegisterInterfaces(uint32_t registerBase, tFpgaAccessorStrategy* accessor,
                              nVQKORAS100::tStatus& status);

  // Runs even after an earlier error; its own result is merged.
  void reset(nVQKORAS100::tStatus& status);
  void start(nVQKORAS100::tStatus& status);
  void stop(nVQKORAS100::tStatus& status);
  void clear(nVQKORAS100::tStatus& status);
  void grant(uint32_t bytes, nVQKORAS100::tStatus& status);
  void stopContinuous(nVQKORAS100::tStatus& status);
  void finishContinuous(nVQKORAS100::tStatus& status);
  bool isResetDone(nVQKORAS100::tStatus& status);
  bool isStopped(nVQKORAS100::tStatus& status);

 private:
  void command(uint32_t bit, nVQKORAS100::tStatus& status);
  bool statusBit(uint32_t bit, nVQKORAS100::tStatus& status);
  // Polls a status bit without sleeping; -52018 when it never sets.
  void confirm(uint32_t bit, nVQKORAS100::tStatus& status);

  uint32_t controlOffset_;
  uint32_t statusOffset_;
  uint32_t grantOffset_;
  tFpgaAccessorStrategy* accessor_;
};

}  // namespace nFifo
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
