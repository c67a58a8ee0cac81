// What a handler's registration hands back: the lock that excludes the
// code its handler runs in (the service routine or the handler's thread).
#pragma once

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nInterrupt {

class iTeshBoardIsrLock {
 public:
  virtual ~iTeshBoardIsrLock() {}
  virtual bool acquire() = 0;
  virtual void release() = 0;
};

// Holds a lock for a scope.
class tIsrLockGuard {
 public:
  explicit tIsrLockGuard(iTeshBoardIsrLock* lock) : lock_(lock) {
    if (lock_ != nullptr && !lock_->acquire()) lock_ = nullptr;
  }
  ~tIsrLockGuard() {
    if (lock_ != nullptr) lock_->release();
  }
  tIsrLockGuard(const tIsrLockGuard&) = delete;
  tIsrLockGuard& operator=(const tIsrLockGuard&) = delete;

 private:
  iTeshBoardIsrLock* lock_;
};

}  // namespace nInterrupt
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
