// A DMA channel's interrupt handler, as the FPGA's child driver registers
// it, and the registration interface it reaches.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"
#include "vqteshddk/function/interrupt/iSecondaryInterruptHandler.h"
#include "vqteshddk/function/interrupt/iTeshBoardIsrLock.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nInterruptManager {

class iDmaInterruptHandler : public nFunction::nInterrupt::iSecondaryInterruptHandler {
 public:
  ~iDmaInterruptHandler() override {}
  virtual uint32_t getDmaChannel() = 0;
  // Interrupt level: the queue word that named the channel.
  virtual void onInterruptWord(uint32_t word) = 0;
};

class iDmaInterruptRegistration {
 public:
  virtual ~iDmaInterruptRegistration() {}
  // The lock that excludes the handler's service routine, or null.
  virtual nFunction::nInterrupt::iTeshBoardIsrLock* registerDmaInterruptHandler(
      iDmaInterruptHandler* handler, bool threaded, nVQKORAS100::tStatus& status) = 0;
  virtual void unregisterDmaInterruptHandler(iDmaInterruptHandler* handler,
                                             nVQKORAS100::tStatus& status) = 0;
};

}  // namespace nInterruptManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
