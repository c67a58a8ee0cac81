// Kernel threads. A thread created while simulated time is on belongs to
// the bubble from before the creating call returns until its entry returns.
#include <cstdio>
#include <system_error>
#include <thread>

#include "../core/scheduler.h"
#include "host/faults.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_thread.h"

using namespace host::detail;

namespace {

constexpr uint64_t kRecordMagic = 0x4b54485245414431ull;
constexpr int32_t kKixInvalid = -51009;
constexpr int32_t kKixThreadFailed = -51202;

struct HostThread {
  ThreadState* state = nullptr;
  std::thread thread;
  bool done = false;              // scheduler mutex guards done and joiner
  ThreadState* joiner = nullptr;
};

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
    ht->thread = std::thread(threadMain, ht, record->entry, record->argument);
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
  ht->thread.join();   // its entry has returned; only the exit is left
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
