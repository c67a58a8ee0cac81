// Weak stand-ins for the kernel layer's mutexes, thread identity and timer
// count, so the driver links before the full lock, thread and time family
// of the stand-in layer exists. Its strong definitions replace these; this
// file goes away when they land.
#include <atomic>
#include <mutex>

#include "host/faults.h"
#include "vqkora/kix/nVQKIX_sync.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/kix/nVQKIX_time.h"

extern "C" {

__attribute__((weak)) void* nVQKIX150_createMutex(void) {
  if (host::shouldFail(host::fault::kMutex)) return nullptr;
  return new std::mutex;
}

__attribute__((weak)) void nVQKIX150_acquireMutex(void* mutex) {
  static_cast<std::mutex*>(mutex)->lock();
}

__attribute__((weak)) void nVQKIX150_releaseMutex(void* mutex) {
  static_cast<std::mutex*>(mutex)->unlock();
}

__attribute__((weak)) void nVQKIX150_destroyMutex(void* mutex) {
  delete static_cast<std::mutex*>(mutex);
}

__attribute__((weak)) uint64_t nVQKIX100_getThreadID(void) {
  static std::atomic<uint64_t> next{1};
  thread_local uint64_t id = next++;
  return id;
}

__attribute__((weak)) uint64_t nVQKIX110_getTimerCount(void) {
  static std::atomic<uint64_t> count{0};
  return count++;
}

}  // extern "C"
