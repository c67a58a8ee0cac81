/*
 * Runs a std::function on a kernel-layer thread, which the constructor starts and the first join,
 * explicit or from the destructor, waits for.
 */
#include "kernelThread.h"

#include <cstdio>
#include <cstdlib>

namespace vqtest {

KernelThread::KernelThread(std::function<void()> body, const char* name)
    : body_(std::move(body)) {
  record_.entry = trampoline;
  // The thread reaches body_ through this pointer, so the object must outlive it; the header
  // deletes copying.
  record_.argument = this;
  if (nVQKIX250_createNamedThread(&record_, name, 0) != 0) {
    std::fprintf(stderr, "vqtest: kernel thread could not start\n");
    std::abort();
  }
}

KernelThread::~KernelThread() { join(); }

void KernelThread::join() {
  if (joined_) return;
  joined_ = true;
  nVQKIX200_joinThread(&record_);
}

void KernelThread::trampoline(void* self) { static_cast<KernelThread*>(self)->body_(); }

}  // namespace vqtest
