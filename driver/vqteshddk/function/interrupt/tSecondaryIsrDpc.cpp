/*
 * Splits an interrupt between two levels: isItMine() asks the handler and lets it claim,
 * handleInterrupt() only sets the event, and the thread then does the service work. create() and
 * destroy() bracket the thread's life, since it uses the event and the lock inside this same
 * object.
 */
#include "vqteshddk/function/interrupt/tSecondaryIsrDpc.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_thread.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nInterrupt {

tSecondaryIsrDpc::tSecondaryIsrDpc(iSecondaryInterruptHandler* handler)
    : handler_(handler), event_(true, false), thread_(handler, &lock_, &event_) {}

tSecondaryIsrDpc::~tSecondaryIsrDpc() {}

tSecondaryIsrDpc* tSecondaryIsrDpc::create(iSecondaryInterruptHandler* handler,
                                           nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  auto* dpc = new (VQ_NEW_ARGS(status)) tSecondaryIsrDpc(handler);
  if (dpc == nullptr) return nullptr;
  dpc->event_.createLock(status);
  dpc->lock_.create(status);
  // Started last, because the new thread may wait on the event and take the lock at once.
  dpc->controller_.start(&dpc->thread_, kThreadName, status);
  if (status.isFatal()) {
    destroy(dpc);
    return nullptr;
  }
  return dpc;
}

void tSecondaryIsrDpc::destroy(tSecondaryIsrDpc* dpc) {
  if (dpc == nullptr) return;
  if (dpc->controller_.isRunning()) {
    // The flag goes up before the event is set, so the woken thread finds it. The lock and event
    // are destroyed only after the controller's stop, as the thread uses both.
    dpc->thread_.requestStop();
    dpc->event_.set();
    dpc->controller_.stop();
  }
  dpc->lock_.destroy();
  dpc->event_.destroyLock();
  delete dpc;
}

bool tSecondaryIsrDpc::isItMine() {
  const bool mine = handler_->isItMine();
  if (mine) handler_->onInterruptClaimed();
  return mine;
}

void tSecondaryIsrDpc::handleInterrupt() { event_.set(); }

bool tSecondaryIsrDpc::isCallerTheThread() const {
  return controller_.isRunning() &&
         controller_.getThreadIdentity() == nVQKIX100_getThreadHandle();
}

}  // namespace nInterrupt
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
