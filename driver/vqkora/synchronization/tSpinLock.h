// Spin locks over the kernel layer: the interrupt flavour (keeps the saved
// interrupt state next to the handle) and the DPC flavour.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// Makes a kernel spin lock for an empty handle (-52000 when it cannot be
// made; nothing once the status holds an error) and destroys it again.
void createSpinLockHandle(void*& handle, nVQKORAS100::tStatus& status);
void destroySpinLockHandle(void*& handle);

class tSpinLock {
 public:
  tSpinLock() : handle_(nullptr), savedState_(0) {}
  explicit tSpinLock(nVQKORAS100::tStatus& status);
  ~tSpinLock();
  tSpinLock(const tSpinLock&) = delete;
  tSpinLock& operator=(const tSpinLock&) = delete;

  // Creates the kernel lock (-52000 when it cannot be made).
  void create(nVQKORAS100::tStatus& status);
  void destroy();
  bool isCreated() const { return handle_ != nullptr; }

  void acquire();
  void release();

 private:
  void* handle_;
  uint64_t savedState_;
};

class tSpinLockDPC {
 public:
  tSpinLockDPC() : handle_(nullptr) {}
  explicit tSpinLockDPC(nVQKORAS100::tStatus& status);
  ~tSpinLockDPC();
  tSpinLockDPC(const tSpinLockDPC&) = delete;
  tSpinLockDPC& operator=(const tSpinLockDPC&) = delete;

  void create(nVQKORAS100::tStatus& status);
  void destroy();
  bool isCreated() const { return handle_ != nullptr; }

  void acquire();
  void release();

 private:
  void* handle_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
