// Kernel threads. A thread created while simulated time is on belongs to
// the bubble from before the creating call returns until its entry returns.
#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "../core/scheduler.h"
#include "host/faults.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_thread.h"

using namespace host::detail;

namespace {

constexpr uint64_t kRecordMagic = 0x4b54485245414431ull;
constexpr int32_t kKixInvalid = -51009;
constexpr int32_t kKixThreadFailed = -51202;

// Set by the system thread once the entry's thread is over; shared, so the
// system thread may still signal it while the joiner frees the record.
struct Exit {
  std::mutex mutex;
  std::condition_variable cv;
  bool over = false;
};

struct HostThread {
  ThreadState* state = nullptr;
  std::shared_ptr<Exit> exit = std::make_shared<Exit>();
  bool done = false;              // scheduler mutex guards done and joiner
  ThreadState* joiner = nullptr;
};

// Kernel threads run on system threads kept for reuse: a bind creates
// and joins about ten, and a system thread's start and end cost more than
// most of the work it does.
struct SystemThread {
  std::mutex mutex;
  std::condition_variable cv;
  HostThread* ht = nullptr;
  nVQKIX250_tThreadEntry entry = nullptr;
  void* argument = nullptr;
};

struct Pool {
  std::mutex mutex;
  std::vector<SystemThread*> idle;
};

// Never destroyed: idle system threads wait in it through the exit.
Pool& pool() {
  static Pool* p = [] {
    auto* made = new Pool;
    // A forked child has only the forking thread: the idle ones are gone.
    pthread_atfork(nullptr, nullptr, [] {
      new (&pool().mutex) std::mutex;
      pool().idle.clear();
    });
    return made;
  }();
  return *p;
}

HostThread* threadOf(nVQKIX250_tThreadRecord* record) {
  if (record == nullptr || record->opaque[1] != kRecordMagic) return nullptr;
  return reinterpret_cast<HostThread*>(static_cast<uintptr_t>(record->opaque[0]));
}

void threadMain(HostThread* ht, nVQKIX250_tThreadEntry entry, void* argument) {
  adoptKernelThread(ht->state);
  entry(argument);
  SchedulerLock lock;
  ht->done = true;
  if (ht->joiner != nullptr) wakeLocked(ht->joiner, WakeReason::kSignalled);
  finishKernelThread(lock, ht->state);
}

void systemThreadMain(SystemThread* st) {
  for (;;) {
    HostThread* ht;
    nVQKIX250_tThreadEntry entry;
    void* argument;
    {
      std::unique_lock<std::mutex> lock(st->mutex);
      st->cv.wait(lock, [st] { return st->ht != nullptr; });
      ht = st->ht;
      entry = st->entry;
      argument = st->argument;
      st->ht = nullptr;
    }
    const std::shared_ptr<Exit> exit = ht->exit;
    threadMain(ht, entry, argument);
    adoptKernelThread(nullptr);
    {
      std::lock_guard<std::mutex> lock(pool().mutex);
      pool().idle.push_back(st);
    }
    std::lock_guard<std::mutex> lock(exit->mutex);
    exit->over = true;
    exit->cv.notify_all();
  }
}

// Hands the entry to an idle system thread, or to a new one.
void startOnSystemThread(HostThread* ht, nVQKIX250_tThreadEntry entry, void* argument) {
  SystemThread* st = nullptr;
  {
    std::lock_guard<std::mutex> lock(pool().mutex);
    if (!pool().idle.empty()) {
      st = pool().idle.back();
      pool().idle.pop_back();
    }
  }
  if (st == nullptr) {
    st = new SystemThread;
    try {
      std::thread(systemThreadMain, st).detach();
    } catch (const std::system_error&) {
      delete st;
      throw;
    }
  }
  std::lock_guard<std::mutex> lock(st->mutex);
  st->ht = ht;
  st->entry = entry;
  st->argument = argument;
  st->cv.notify_one();
}

}  // namespace

extern "C" {

int32_t nVQKIX250_createNamedThread(nVQKIX250_tThreadRecord* record, const char* name,
                                    int32_t /*priority*/) {
  if (record == nullptr || record->entry == nullptr) return kKixInvalid;
  checkInBubble("creating a thread");
  if (host::shouldFail(host::fault::kThread)) return kKixThreadFailed;
  auto* ht = new HostThread;
  {
    SchedulerLock lock;
    ht->state = newKernelThreadLocked(name);
  }
  record->threadId = handleOf(ht->state);
  record->opaque[0] = reinterpret_cast<uintptr_t>(ht);
  record->opaque[1] = kRecordMagic;
  try {
    startOnSystemThread(ht, record->entry, record->argument);
  } catch (const std::system_error&) {
    SchedulerLock lock;
    finishKernelThread(lock, ht->state);
    forgetKernelThreadLocked(ht->state);
    record->opaque[0] = 0;
    record->opaque[1] = 0;
    delete ht;
    return kKixThreadFailed;
  }
  return 0;
}

int32_t nVQKIX200_joinThread(nVQKIX250_tThreadRecord* record) {
  checkMayBlock("joining a thread");
  HostThread* ht = threadOf(record);
  if (ht == nullptr) {
    host::reportViolation("joining a thread record that holds no thread");
    return kKixInvalid;
  }
  ThreadState* me = self();
  if (ht->state == me) {
    host::reportViolation("a thread joins itself");
    return kKixInvalid;
  }
  {
    SchedulerLock lock;
    if (ht->joiner != nullptr) {
      host::reportViolation("two threads join one thread");
      return kKixInvalid;
    }
    if (!ht->done) {
      ht->joiner = me;
      blockLocked(lock, me, "thread join", false, 0, false);
    }
  }
  {
    // Its entry has returned; only the end of its run is left.
    std::unique_lock<std::mutex> lock(ht->exit->mutex);
    ht->exit->cv.wait(lock, [ht] { return ht->exit->over; });
  }
  {
    SchedulerLock lock;
    forgetKernelThreadLocked(ht->state);
  }
  record->opaque[0] = 0;
  record->opaque[1] = 0;
  delete ht;
  return 0;
}

uint64_t nVQKIX100_getThreadHandle(void) { return handleOf(self()); }

uint64_t nVQKIX100_getThreadID(void) { return self()->id; }

}  // extern "C"
