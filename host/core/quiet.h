// The stand-ins' own bookkeeping, hidden from ThreadSanitizer (internal to
// host/).
//
// The scheduler, the trace and the debugger output are shared by every
// thread: a plain mutex around them would order every two threads that read
// the clock, read a register or print, in ThreadSanitizer's eyes, and hide
// the driver's races. Their sections are therefore quiet: ThreadSanitizer
// sees neither their ordering nor their accesses, and the stand-ins declare
// the orderings that are the kernel's promise explicitly (a lock handed
// over, an event signalled; see syncRelease/syncAcquire). Outside a
// ThreadSanitizer build all of this is nothing.
#pragma once
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define VQ_HOST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VQ_HOST_TSAN 1
#endif
#endif

#if VQ_HOST_TSAN
extern "C" {
void AnnotateIgnoreSyncBegin(const char* file, int line);
void AnnotateIgnoreSyncEnd(const char* file, int line);
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
void __tsan_acquire(void* address);
void __tsan_release(void* address);
}
#endif

namespace host {
namespace detail {

inline void quietBegin() {
#if VQ_HOST_TSAN
  AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
  AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
  AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
}

inline void quietEnd() {
#if VQ_HOST_TSAN
  AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
  AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
  AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
#endif
}

// What the kernel layer promises: everything before syncRelease(x) on one
// thread happens before everything after a later syncAcquire(x) on another.
// Called outside quiet sections.
inline void syncRelease([[maybe_unused]] const void* object) {
#if VQ_HOST_TSAN
  __tsan_release(const_cast<void*>(object));
#endif
}
inline void syncAcquire([[maybe_unused]] const void* object) {
#if VQ_HOST_TSAN
  __tsan_acquire(const_cast<void*>(object));
#endif
}

// A quiet section while it lives.
struct Quiet {
  Quiet() { quietBegin(); }
  ~Quiet() { quietEnd(); }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

// Runs fn in a quiet section (for a host book every thread takes, such as
// the fault table that every allocation consults).
template <class Fn>
auto quietly(Fn fn) {
  Quiet quiet;
  return fn();
}

// A mutex whose sections are quiet.
class QuietMutex {
 public:
  void lock() {
    quietBegin();
    mutex_.lock();
  }
  void unlock() {
    mutex_.unlock();
    quietEnd();
  }

 private:
  std::mutex mutex_;
};

}  // namespace detail
}  // namespace host
