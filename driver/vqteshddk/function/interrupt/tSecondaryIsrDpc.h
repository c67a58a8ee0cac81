// One threaded handler: its claim in the service routine wakes its own
// thread "vqy13k secondary ISR thread", which runs the handler's service
// routine under the handler's lock.
#pragma once
#include <stdint.h>

#include "vqk9k/iBaseInterruptHandler.h"
#include "vqkora/synchronization/tWaitable.h"
#include "vqkora/thread/tThreadController.h"
#include "vqteshddk/function/interrupt/iSecondaryInterruptHandler.h"
#include "vqteshddk/function/interrupt/tSecondaryInterruptThread.h"
#include "vqteshddk/function/interrupt/tTeshBoardSecondaryIsrLockThreadBased.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nInterrupt {

class tSecondaryIsrDpc : public nVQK9K_1_1::iBaseInterruptHandler {
 public:
  static constexpr const char* kThreadName = "vqy13k secondary ISR thread";

  // The object with its thread running, or null (-52000, or the thread
  // start's code) with nothing left behind.
  static tSecondaryIsrDpc* create(iSecondaryInterruptHandler* handler,
                                  nVQKORAS100::tStatus& status);
  // Stops and joins the thread, then frees the object.
  static void destroy(tSecondaryIsrDpc* dpc);

  bool isItMine() override;
  void handleInterrupt() override;
  ~tSecondaryIsrDpc() override;

  iSecondaryInterruptHandler* getHandler() const { return handler_; }
  tTeshBoardSecondaryIsrLockThreadBased* getLock() { return &lock_; }
  // True on the handler's own thread.
  bool isCallerTheThread() const;
  // For tests: the wake-up event's count (0 or 1).
  uint32_t getWakeCount() const { return event_.getCount(); }

 private:
  explicit tSecondaryIsrDpc(iSecondaryInterruptHandler* handler);

  iSecondaryInterruptHandler* handler_;
  nVQKORA000::tEvent event_;
  tTeshBoardSecondaryIsrLockThreadBased lock_;
  tSecondaryInterruptThread thread_;
  nVQKORA000::tThreadController controller_;
};

}  // namespace nInterrupt
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
