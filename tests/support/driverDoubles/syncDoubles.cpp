/*
 * Provides a thread body that parks on a gate and a timeout handler that counts its calls and
 * reports a chosen code.
 */
#include "syncDoubles.h"

namespace vqtest {

using namespace vqzorvikkbd::nVQKORA000;

GatedBody::GatedBody(nVQKORAS100::tStatus& status) : gate(false, false, status) {}

GatedBody::~GatedBody() {}

void GatedBody::run() {
  ++runs;
  // Stored before the wait, so it can be read while the thread is parked.
  handle = nVQKIX100_getThreadHandle();
  nVQKORAS100::tStatus status;
  gate.wait(kWaitForever, false, status);
}

RecordingTimeoutHandler::~RecordingTimeoutHandler() {}

void RecordingTimeoutHandler::handleTimeout(nVQKORAS100::tStatus& status) {
  ++calls;
  VQ_SET_CODE(status, code_);
}

}  // namespace vqtest
