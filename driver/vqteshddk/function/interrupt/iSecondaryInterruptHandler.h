// A handler split in two: the claim runs in the service routine, the work
// in a thread of its own.
#pragma once

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nInterrupt {

class iSecondaryInterruptHandler {
 public:
  // Interrupt level.
  virtual bool isItMine() = 0;
  virtual void onInterruptClaimed() = 0;
  // Thread level, under the handler's lock.
  virtual void serviceInterrupt() = 0;
  virtual ~iSecondaryInterruptHandler() {}
};

}  // namespace nInterrupt
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
