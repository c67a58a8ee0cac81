/*
 * Ties a session to a reset counter by snapshot: the session is valid while the counter still
 * equals the value last recorded.
 */
#include "wyn/session.h"

namespace wyn {

InvalidatableSession::~InvalidatableSession() {}

bool InvalidatableSession::check(nVQKORAS100::tStatus& status) const {
  if (isValid()) return true;
  VQ_SET_CODE(status, invalidCode);
  return false;
}

ResetCountedSession::ResetCountedSession(const uint32_t* resetCounter, int32_t code)
    : InvalidatableSession(code), counter(resetCounter), snapshot(0) {
  snapshot = readCounter();
}

ResetCountedSession::~ResetCountedSession() {}

// The device increments its counter atomically from other threads.
uint32_t ResetCountedSession::readCounter() const {
  return __atomic_load_n(counter, __ATOMIC_ACQUIRE);
}

bool ResetCountedSession::isValid() const { return snapshot == readCounter(); }

// Accepts the current count, so a session that a reset had made invalid passes check again.
void ResetCountedSession::revalidate() { snapshot = readCounter(); }

}  // namespace wyn
