// The interrupt controller: reservations, latched interrupts and DPCs, all
// served by one host interrupt thread. Everything here is guarded by the
// scheduler mutex, so that waiting for the thread is visible to simulated
// time; those sections are quiet for ThreadSanitizer, which sees only the
// orderings the kernel promises (tokens below): a reservation and a raise
// before the routine, a routine before the next one of its function and
// before a relinquish or a fire that waited for it, a scheduling before its
// DPC, a DPC before the next run of its record and before a flush.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "../core/scheduler.h"
#include "host/faults.h"
#include "host/interruptController.h"
#include "host/pci.h"
#include "host/threads.h"
#include "host/violations.h"
#include "interrupts.h"

using namespace host::detail;

namespace {

constexpr int32_t kKixInvalid = -51009;
constexpr int32_t kKixOSFailure = -51202;
constexpr int32_t kKixBusy = -51300;
constexpr uint64_t kDpcMagic = 0x4450435245434f52ull;

struct Reservation {
  uint32_t number = 0;
  nVQKIX1400_tInterruptService* service = nullptr;
  std::string name;
  uint32_t flags = 0;
};

struct FunctionState {
  bool reserved = false;
  Reservation reservation;
  bool masked = false;
  bool pending = false;   // raised while masked
  bool queued = false;    // a latched raise waits in the queue
  host::InterruptStats stats;
};

// A delivery someone waits for (fireInterrupt).
struct Completion {
  bool done = false;
  bool claimed = false;
  ThreadState* waiter = nullptr;
};

struct Delivery {
  host::PciFunction* function;
  Completion* completion;   // null for a latched raise
};

struct Controller {
  std::map<const host::PciFunction*, FunctionState> functions;
  std::deque<Delivery> interrupts;
  std::deque<nVQKIX100_tDPC*> dpcs;
  ThreadState* thread = nullptr;   // the interrupt thread while it lives
  bool idle = false;
  // What runs now on the interrupt thread.
  const host::PciFunction* runningFunction = nullptr;
  nVQKIX1400_tInterruptService* runningService = nullptr;
  nVQKIX100_tDPC* runningDpc = nullptr;
  std::vector<ThreadState*> waiters;
};

// Tokens: the function for its interrupt, the record for its DPC, and these.
// The function whose routine runs now, readable without the scheduler lock.
std::atomic<const host::PciFunction*> gInsideRoutine{nullptr};

char gDpcsDone;         // every DPC's end, for a flush
char gEverythingDone;   // every routine's and DPC's end, for a settle

// Never destroyed, like the scheduler it lives beside.
Controller& ctl() {
  static Controller* c = new Controller;
  return *c;
}

bool onThreadLocked() { return ctl().thread != nullptr && ctl().thread == self(); }

uint64_t reservationsLocked() {
  uint64_t n = 0;
  for (const auto& [f, s] : ctl().functions) n += s.reserved ? 1 : 0;
  return n;
}

void notifyWaitersLocked() {
  std::vector<ThreadState*> waiters;
  waiters.swap(ctl().waiters);
  for (ThreadState* t : waiters) wakeLocked(t, WakeReason::kSignalled);
}

// Blocks the caller (never the interrupt thread) until `done` holds.
template <typename Done>
void waitLocked(SchedulerLock& lock, const char* what, Done done) {
  ThreadState* me = self();
  while (!done()) {
    ctl().waiters.push_back(me);
    blockLocked(lock, me, what, false, 0, false);
  }
}

void wakeThreadLocked() {
  Controller& c = ctl();
  if (c.thread != nullptr && c.idle) wakeLocked(c.thread, WakeReason::kSignalled);
}

void completeLocked(Completion* completion, bool claimed) {
  if (completion == nullptr) return;
  completion->done = true;
  completion->claimed = claimed;
  if (completion->waiter != nullptr) wakeLocked(completion->waiter, WakeReason::kSignalled);
}

void deliverLocked(SchedulerLock& lock) {
  Controller& c = ctl();
  const Delivery d = c.interrupts.front();
  c.interrupts.pop_front();
  auto it = c.functions.find(d.function);
  if (it == c.functions.end() || !it->second.reserved) {
    if (it != c.functions.end()) ++it->second.stats.lost;
    completeLocked(d.completion, false);
    return;
  }
  FunctionState& s = it->second;
  if (d.completion == nullptr) s.queued = false;
  if (s.masked) {
    if (d.completion == nullptr) s.pending = true;
    completeLocked(d.completion, false);
    return;
  }
  ++s.stats.delivered;
  const nVQKIX1400_tInterruptService service = *s.reservation.service;
  c.runningFunction = d.function;
  c.runningService = s.reservation.service;
  uint32_t claimed = 0;
  lock.outside([&] {
    syncAcquire(d.function);
    {
      host::DriverCall driverCall;
      host::InterruptContext level;
      gInsideRoutine.store(d.function);
      claimed = service.entry(service.context);
      gInsideRoutine.store(nullptr);
    }
    syncRelease(d.function);
    syncRelease(&gEverythingDone);
  });
  c.runningFunction = nullptr;
  c.runningService = nullptr;
  auto after = c.functions.find(d.function);
  if (after != c.functions.end() && claimed != 0) ++after->second.stats.claimed;
  completeLocked(d.completion, claimed != 0);
  notifyWaitersLocked();
}

void runDpcLocked(SchedulerLock& lock) {
  Controller& c = ctl();
  nVQKIX100_tDPC* dpc = c.dpcs.front();
  c.dpcs.pop_front();
  dpc->opaque[1] = 0;
  const nVQKIX100_tDPCEntry entry = dpc->entry;
  void* context = dpc->context;
  c.runningDpc = dpc;
  lock.outside([&] {
    syncAcquire(dpc);
    {
      host::DriverCall driverCall;
      host::DpcContext level;
      entry(context);
    }
    syncRelease(dpc);
    syncRelease(&gDpcsDone);
    syncRelease(&gEverythingDone);
  });
  c.runningDpc = nullptr;
  notifyWaitersLocked();
}

void interruptThreadMain(ThreadState* me) {
  adoptKernelThread(me);
  host::HostWork hostWork;
  SchedulerLock lock;
  Controller& c = ctl();
  for (;;) {
    if (!c.interrupts.empty()) {
      deliverLocked(lock);
    } else if (!c.dpcs.empty()) {
      runDpcLocked(lock);
    } else if (reservationsLocked() == 0) {
      break;
    } else {
      c.idle = true;
      blockLocked(lock, me, "interrupt controller idle", false, 0, false);
      c.idle = false;
    }
  }
  // Ends under the lock: whoever sees no thread may start the next one.
  // Waiters first: leaving the bubble with them still blocked would look
  // like a deadlock.
  c.thread = nullptr;
  notifyWaitersLocked();
  finishKernelThread(lock, me);
  forgetKernelThreadLocked(me);
}

void ensureThreadLocked() {
  Controller& c = ctl();
  if (c.thread != nullptr) return;
  ThreadState* t = newKernelThreadLocked("host interrupt thread", true);
  c.thread = t;
  c.idle = false;
  try {
    std::thread(interruptThreadMain, t).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "host: the interrupt thread could not start\n");
    std::abort();
  }
}

bool idleLocked() {
  const Controller& c = ctl();
  if (!c.interrupts.empty() || !c.dpcs.empty()) return false;
  if (c.runningFunction != nullptr || c.runningDpc != nullptr) return false;
  return c.thread == nullptr || reservationsLocked() != 0;
}

// Counts a raise; false when it goes no further than the books (lost
// without a reservation, pending while masked).
bool admitLocked(FunctionState& s) {
  ++s.stats.raised;
  if (!s.reserved) {
    ++s.stats.lost;
    return false;
  }
  if (s.masked) {
    s.pending = true;
    return false;
  }
  return true;
}

// Queues a latched raise unless one waits already.
void latchLocked(host::PciFunction& function, FunctionState& s) {
  if (s.queued) return;
  s.queued = true;
  ctl().interrupts.push_back(Delivery{&function, nullptr});
  wakeThreadLocked();
}

// Drops what is queued for the function; a waiting firer is answered false.
void dropQueuedLocked(const host::PciFunction* function) {
  Controller& c = ctl();
  for (auto it = c.interrupts.begin(); it != c.interrupts.end();) {
    if (it->function == function) {
      completeLocked(it->completion, false);
      it = c.interrupts.erase(it);
    } else {
      ++it;
    }
  }
}

bool runningLocked(const host::PciFunction* function, nVQKIX1400_tInterruptService* service) {
  const Controller& c = ctl();
  return c.runningFunction == function && (service == nullptr || c.runningService == service);
}

bool isDpc(const nVQKIX100_tDPC* dpc) { return dpc != nullptr && dpc->opaque[0] == kDpcMagic; }

}  // namespace

namespace host {
namespace detail {

ReservationView reservationOf(const PciFunction& function) {
  SchedulerLock lock;
  ReservationView view;
  auto it = ctl().functions.find(&function);
  if (it == ctl().functions.end() || !it->second.reserved) return view;
  view.reserved = true;
  view.number = it->second.reservation.number;
  view.flags = it->second.reservation.flags;
  view.name = it->second.reservation.name;
  return view;
}

bool raiseAndWait(PciFunction& function) {
  checkMayBlock("firing an interrupt and waiting for it");
  syncRelease(&function);
  const bool claimed = [&] {
    SchedulerLock lock;
    Controller& c = ctl();
    if (onThreadLocked()) {
      reportViolation("an interrupt fired and waited for on the interrupt thread");
      return false;
    }
    if (!admitLocked(c.functions[&function])) return false;
    Completion completion;
    completion.waiter = self();
    c.interrupts.push_back(Delivery{&function, &completion});
    wakeThreadLocked();
    while (!completion.done) {
      blockLocked(lock, completion.waiter, "interrupt delivery", false, 0, false);
    }
    return completion.claimed;
  }();
  syncAcquire(&function);
  return claimed;
}

void forgetFunctionQuietly(PciFunction& function);

void forgetFunction(PciFunction& function) {
  forgetFunctionQuietly(function);
  syncAcquire(&function);
}

void forgetFunctionQuietly(PciFunction& function) {
  SchedulerLock lock;
  Controller& c = ctl();
  auto it = c.functions.find(&function);
  if (it == c.functions.end()) return;
  if (it->second.reserved) {
    reportViolation("a PCI function went away with its interrupt still reserved");
  }
  it->second.reserved = false;
  dropQueuedLocked(&function);
  if (!onThreadLocked()) {
    waitLocked(lock, "service routine of a vanishing function",
               [&] { return !runningLocked(&function, nullptr); });
  }
  c.functions.erase(&function);
  wakeThreadLocked();
}

bool queueDpc(nVQKIX100_tDPC* dpc) {
  syncRelease(dpc);
  SchedulerLock lock;
  if (!isDpc(dpc)) {
    reportViolation("scheduling a DPC that was not initialised");
    return false;
  }
  if (dpc->opaque[1] != 0) return false;
  dpc->opaque[1] = 1;
  ctl().dpcs.push_back(dpc);
  ensureThreadLocked();
  wakeThreadLocked();
  return true;
}

bool cancelDpc(nVQKIX100_tDPC* dpc) {
  SchedulerLock lock;
  if (!isDpc(dpc)) {
    reportViolation("cancelling a DPC that was not initialised");
    return false;
  }
  auto& q = ctl().dpcs;
  auto it = std::find(q.begin(), q.end(), dpc);
  if (it == q.end()) return false;
  q.erase(it);
  dpc->opaque[1] = 0;
  return true;
}

void flushDpcs() {
  checkMayBlock("flushing DPCs");
  {
    SchedulerLock lock;
    if (onThreadLocked()) {
      reportViolation("flushing DPCs on the interrupt thread");
      return;
    }
    waitLocked(lock, "DPC flush",
               [] { return ctl().dpcs.empty() && ctl().runningDpc == nullptr; });
  }
  syncAcquire(&gDpcsDone);
}

}  // namespace detail

bool serviceRoutineHoldsALock(const PciFunction& function) {
  return gInsideRoutine.load() == &function && detail::interruptLevelSpinLocks().load() > 0;
}

namespace detail {
std::atomic<int>& interruptLevelSpinLocks() {
  static std::atomic<int> count{0};
  return count;
}
}  // namespace detail

void raiseInterrupt(PciFunction& function) {
  syncRelease(&function);
  SchedulerLock lock;
  FunctionState& s = ctl().functions[&function];
  if (admitLocked(s)) latchLocked(function, s);
}

void maskInterrupt(PciFunction& function, bool masked) {
  syncRelease(&function);
  SchedulerLock lock;
  FunctionState& s = ctl().functions[&function];
  s.masked = masked;
  if (masked || !s.pending) return;
  s.pending = false;
  if (s.reserved) latchLocked(function, s);
}

bool interruptPending(const PciFunction& function) {
  SchedulerLock lock;
  auto it = ctl().functions.find(&function);
  return it != ctl().functions.end() && (it->second.pending || it->second.queued);
}

InterruptStats interruptStats(const PciFunction& function) {
  SchedulerLock lock;
  auto it = ctl().functions.find(&function);
  return it == ctl().functions.end() ? InterruptStats{} : it->second.stats;
}

uint64_t liveInterruptReservations() {
  SchedulerLock lock;
  return reservationsLocked();
}

uint64_t queuedDpcs() {
  SchedulerLock lock;
  return ctl().dpcs.size();
}

bool interruptThreadAlive() {
  SchedulerLock lock;
  return ctl().thread != nullptr;
}

bool onInterruptThread() {
  SchedulerLock lock;
  return onThreadLocked();
}

uint64_t interruptControllerWaiters() {
  SchedulerLock lock;
  return ctl().waiters.size();
}

void settleInterrupts() {
  checkMayBlock("settling interrupts");
  {
    SchedulerLock lock;
    if (onThreadLocked()) return;
    waitLocked(lock, "interrupt controller settle", idleLocked);
  }
  syncAcquire(&gEverythingDone);
}

}  // namespace host

extern "C" {

int32_t nVQKIX1400_reserveInterrupt(uint32_t interruptNumber,
                                    nVQKIX1400_tInterruptService* service, const char* name,
                                    uint32_t flags) {
  if (service == nullptr || service->entry == nullptr) return kKixInvalid;
  if (host::shouldFail(host::fault::kReserveInterrupt)) return kKixOSFailure;
  // The service record lives inside the device's PCI block; the function it
  // belongs to is found through the process-wide list of offered functions.
  host::PciFunction* f = host::pciFunctionForInterrupt(interruptNumber);
  if (f == nullptr) return kKixInvalid;
  if (host::detail::functionsUsingInterrupt(interruptNumber) > 1) {
    host::reportViolation("interrupt " + std::to_string(interruptNumber) +
                          " reserved while more than one function uses it");
    return kKixInvalid;
  }
  {
    SchedulerLock lock;
    FunctionState& s = ctl().functions[f];
    if (s.reserved) return kKixBusy;
    s.reserved = true;
    s.reservation = Reservation{interruptNumber, service, name != nullptr ? name : "", flags};
    ensureThreadLocked();
  }
  syncRelease(f);
  return 0;
}

namespace {

// The function whose reservation it was, once its routine has ended.
const host::PciFunction* relinquishQuietly(uint32_t interruptNumber,
                                           nVQKIX1400_tInterruptService* service) {
  SchedulerLock lock;
  Controller& c = ctl();
  const host::PciFunction* function = nullptr;
  for (auto& [f, s] : c.functions) {
    if (s.reserved && s.reservation.number == interruptNumber && s.reservation.service == service) {
      function = f;
      s.reserved = false;
      s.pending = false;
      s.queued = false;
      break;
    }
  }
  if (function == nullptr) {
    host::reportViolation("nVQKIX100_relinquishInterrupt of an interrupt not reserved");
    return nullptr;
  }
  dropQueuedLocked(function);
  if (onThreadLocked()) {
    host::reportViolation("an interrupt relinquished on the interrupt thread");
    return nullptr;
  }
  // The routine may be running on the interrupt thread right now: the
  // caller frees what it uses once this returns.
  waitLocked(lock, "relinquish of a running service routine",
             [&] { return !runningLocked(function, service); });
  if (reservationsLocked() == 0) {
    wakeThreadLocked();
    waitLocked(lock, "interrupt thread end", idleLocked);
  }
  return function;
}

}  // namespace

void nVQKIX100_relinquishInterrupt(uint32_t interruptNumber,
                                   nVQKIX1400_tInterruptService* service) {
  checkMayBlock("relinquishing an interrupt");
  if (const host::PciFunction* function = relinquishQuietly(interruptNumber, service)) {
    syncAcquire(function);
  }
}

void nVQKIX100_initializeDPC(nVQKIX100_tDPC* dpc, nVQKIX100_tDPCEntry entry, void* context) {
  if (dpc == nullptr) return;
  dpc->entry = entry;
  dpc->context = context;
  dpc->opaque[0] = kDpcMagic;
  dpc->opaque[1] = 0;
  dpc->opaque[2] = 0;
  dpc->opaque[3] = 0;
}

uint32_t nVQKIX100_scheduleDPC(nVQKIX100_tDPC* dpc) {
  return host::detail::queueDpc(dpc) ? 1 : 0;
}

uint32_t nVQKIX100_cancelDPC(nVQKIX100_tDPC* dpc) {
  return host::detail::cancelDpc(dpc) ? 1 : 0;
}

void nVQKIX100_flushQueuedDPCs(void) { host::detail::flushDpcs(); }

}  // extern "C"
