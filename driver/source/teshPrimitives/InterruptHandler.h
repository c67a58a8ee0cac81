// The board's own interrupt handler: claims a non-zero board status word in
// the service routine and hands it to the device on its thread.
#pragma once
#include "source/teshPrimitives/InterruptManager.h"
#include "source/teshPrimitives/iBoardDevice.h"
#include "vqteshddk/function/interrupt/iSecondaryInterruptHandler.h"

namespace vqzorvikkbd {

class InterruptHandler : public nVQTESHDDK_4_0::nFunction::nInterrupt::iSecondaryInterruptHandler {
 public:
  InterruptHandler(iBoardDevice* device, InterruptManager* interruptManager)
      : device_(device), interruptManager_(interruptManager) {}
  ~InterruptHandler() override {}

  bool isItMine() override;
  void onInterruptClaimed() override;
  void serviceInterrupt() override;

 private:
  iBoardDevice* device_;
  InterruptManager* interruptManager_;
};

}  // namespace vqzorvikkbd
