// A primitive's committed copy of its settings: invalid from construction
// and from the start of every commit that writes hardware until its
// successful end, so a failed commit is redone in full by the next one.
#pragma once
#include <stdint.h>

#include "vqkora/kix/nVQKIX_memory.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

template <class T>
class CommittedSettingsWrapper {
 public:
  CommittedSettingsWrapper() : mInvalid(1), mCommitted() {}
  explicit CommittedSettingsWrapper(const T& initial) : mInvalid(1), mCommitted(initial) {}
  virtual ~CommittedSettingsWrapper() {}

  bool isValid() const { return mInvalid == 0; }
  void invalidate() { mInvalid = 1; }
  // A commit that is not forced has nothing to write when this holds.
  bool matches(const T& staged) const {
    return mInvalid == 0 && nVQKIX250_memCmp(&staged, &mCommitted, sizeof(T)) == 0;
  }
  void commit(const T& staged) {
    mCommitted = staged;
    mInvalid = 0;
  }
  // The committed copy; -52003 while it is invalid (the copy is still returned).
  const T& read(nVQKORAS100::tStatus& status) const {
    if (mInvalid != 0) VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    return mCommitted;
  }
  const T& committed() const { return mCommitted; }

 private:
  uint8_t mInvalid;
  T mCommitted;
};

}  // namespace vqzorvikkbd
