// A kernel-layer thread running a test function, so that it takes part in
// simulated time like the driver's own threads.
#pragma once
#include <functional>
#include <string>

#include "vqkora/kix/nVQKIX_thread.h"

namespace vqtest {

class KernelThread {
 public:
  explicit KernelThread(std::function<void()> body, const char* name = "vqtest");
  ~KernelThread();   // joins
  KernelThread(const KernelThread&) = delete;
  KernelThread& operator=(const KernelThread&) = delete;

  void join();

 private:
  static void trampoline(void* self);

  std::function<void()> body_;
  nVQKIX250_tThreadRecord record_{};
  bool joined_ = false;
};

}  // namespace vqtest
