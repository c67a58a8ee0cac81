// Kernel mutexes and the recursive-mutex convention every device-level lock
// follows: {kernel mutex, owner thread handle (0 when free), depth}.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// Makes a kernel mutex for an empty handle (-52000 when it cannot be made;
// nothing once the status holds an error) and destroys it again.
void createMutexHandle(void*& handle, nVQKORAS100::tStatus& status);
void destroyMutexHandle(void*& handle);

// Not recursive: the owner must not take it again.
class tMutex {
 public:
  tMutex() : handle_(nullptr) {}
  explicit tMutex(nVQKORAS100::tStatus& status);
  ~tMutex();
  tMutex(const tMutex&) = delete;
  tMutex& operator=(const tMutex&) = delete;

  // Creates the kernel mutex (-52000 when it cannot be made).
  void create(nVQKORAS100::tStatus& status);
  void destroy();
  bool isCreated() const { return handle_ != nullptr; }

  void acquire();
  void release();

 private:
  void* handle_;
};

class tRecursiveMutex {
 public:
  tRecursiveMutex() : mutex_(nullptr), owner_(0), depth_(0) {}
  explicit tRecursiveMutex(nVQKORAS100::tStatus& status);
  ~tRecursiveMutex();
  tRecursiveMutex(const tRecursiveMutex&) = delete;
  tRecursiveMutex& operator=(const tRecursiveMutex&) = delete;

  void create(nVQKORAS100::tStatus& status);
  void destroy();
  bool isCreated() const { return mutex_ != nullptr; }

  void acquire();
  void release();
  bool isOwnedByCaller() const;
  uint32_t getDepth() const { return depth_; }

 private:
  void* mutex_;
  uint64_t owner_;   // written by the owner only; read by any thread
  uint32_t depth_;
};

// Holds a recursive mutex for a scope.
class tRecursiveMutexGuard {
 public:
  explicit tRecursiveMutexGuard(tRecursiveMutex& mutex) : mutex_(mutex) { mutex_.acquire(); }
  ~tRecursiveMutexGuard() { mutex_.release(); }
  tRecursiveMutexGuard(const tRecursiveMutexGuard&) = delete;
  tRecursiveMutexGuard& operator=(const tRecursiveMutexGuard&) = delete;

 private:
  tRecursiveMutex& mutex_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
