// A named kernel thread that runs one body once.
#pragma once
#include <stdint.h>

#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// The thread body: the third virtual operation (after the destructor pair).
class tTraceDestination;

class tThreadRunnable {
 public:
  virtual ~tThreadRunnable();
  virtual void run() = 0;
};

class tThreadController {
 public:
  typedef void (*tTrampoline)(void* controller);

  tThreadController();
  // Joins a thread that is still running: its record must outlive it.
  virtual ~tThreadController();
  tThreadController(const tThreadController&) = delete;
  tThreadController& operator=(const tThreadController&) = delete;

  // -52016 while a thread runs; -52008 when the kernel layer cannot make one.
  void start(tThreadRunnable* runnable, int32_t priority, const char* name,
             nVQKORAS100::tStatus& status);
  // Priority 0, named "vqy13k".
  void start(tThreadRunnable* runnable, nVQKORAS100::tStatus& status);
  void start(tThreadRunnable* runnable, const char* name, nVQKORAS100::tStatus& status);
  // Joins a started, running thread.
  void stop();
  // One line to the trace destination.
  void dump(tTraceDestination* destination, const char* prefix) const;

  bool isRunning() const { return running_ != 0; }
  bool isStarted() const { return started_ != 0; }
  uint64_t getThreadIdentity() const { return identity_; }

 private:
  static void trampoline(void* controller);

  uint64_t identity_;
  tThreadRunnable* runnable_;
  tTrampoline trampoline_;
  nVQKIX250_tThreadRecord record_;
  uint8_t running_;
  uint8_t started_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
