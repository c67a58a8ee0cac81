// A settings record as last written to the hardware, and whether that copy
// is stale (from construction, and during every commit until it succeeds).
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {

template <class T>
class CommittedSettingsWrapper {
 public:
  CommittedSettingsWrapper() : mInvalid(1), mCopy() {}
  explicit CommittedSettingsWrapper(const T& initial) : mInvalid(1), mCopy(initial) {}
  virtual ~CommittedSettingsWrapper() {}

  bool isInvalid() const { return mInvalid != 0; }
  void invalidate() { mInvalid = 1; }
  void set(const T& value) {
    mCopy = value;
    mInvalid = 0;
  }
  const T& get() const { return mCopy; }

 private:
  uint8_t mInvalid;
  T mCopy;
};

}  // namespace vqzorvikkbd
