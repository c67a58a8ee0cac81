// A handler on the board interrupt's list: asked in the service routine
// whether the interrupt is its own, then told to handle it there.
#pragma once

namespace vqzorvikkbd {
namespace nVQK9K_1_1 {

class iBaseInterruptHandler {
 public:
  // Interrupt level: neither may sleep or allocate.
  virtual bool isItMine() = 0;
  virtual void handleInterrupt() = 0;
  virtual ~iBaseInterruptHandler() {}
};

}  // namespace nVQK9K_1_1
}  // namespace vqzorvikkbd
