// Kernel threads and execution levels of the stand-in kernel layer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Makes the given thread's current or next interruptible wait return
// interrupted (once). The handle is what nVQKIX100_getThreadHandle returns on
// that thread (also the threadId of its kernel thread record). False for a
// handle of no live thread.
bool interruptThread(uint64_t threadHandle);

// Names of the kernel threads that were created and have not ended yet.
std::vector<std::string> liveKernelThreadNames();

// Execution level of the calling thread: 0 thread, 1 DPC, 2 interrupt.
// Blocking above level 0 is a kernel-rule violation.
int executionLevel();

// True when the calling thread holds the kernel-layer spin lock (a handle
// from nVQKIX100_createSpinLock), as the layer's books say: tests check
// with it what a routine runs under.
bool spinLockHeldByCaller(void* lock);

// Spin locks the calling thread holds, by the kernel layer's books.
int spinLocksHeldByCaller();

// Kernel mutexes the calling thread owns, by the kernel layer's books.
int mutexesHeldByCaller();

// Kernel-layer calls a test may watch.
enum class WatchedCall {
  kReleaseMutex,            // nVQKIX150_releaseMutex
  kReleaseSingleUseEvent,   // nVQKIX100_releaseSingleUseEvent
};
constexpr int kWatchedCallCount = 2;

// While the scope lives, the watched call first runs hook(object, context)
// on the calling thread (object: the mutex or event handed to the call),
// before it changes anything: a test sees what its caller had done by then.
class KernelCallHook {
 public:
  KernelCallHook(WatchedCall call, void (*hook)(void* object, void* context), void* context);
  ~KernelCallHook();
  KernelCallHook(const KernelCallHook&) = delete;
  KernelCallHook& operator=(const KernelCallHook&) = delete;

 private:
  int call_;
};

// The calling thread runs as a DPC or an interrupt service routine while the
// scope lives (other stand-ins use these when a test fires one).
class DpcContext {
 public:
  DpcContext();
  ~DpcContext();
  DpcContext(const DpcContext&) = delete;
  DpcContext& operator=(const DpcContext&) = delete;

 private:
  int saved_;
};

class InterruptContext {
 public:
  InterruptContext();
  ~InterruptContext();
  InterruptContext(const InterruptContext&) = delete;
  InterruptContext& operator=(const InterruptContext&) = delete;

 private:
  int saved_;
};

}  // namespace host
