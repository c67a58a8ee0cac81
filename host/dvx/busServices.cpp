// Bus and device services: driver records, device objects, target states
// applied on per-device worker threads, the topology and device locks.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/busServices.h"
#include "host/driverRegistry.h"
#include "host/faults.h"
#include "host/violations.h"
#include "vqkora/dvx/nDVX.h"
#include "../core/scheduler.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/kix/nVQKIX_time.h"

namespace {

// One piece of work for a PDO's worker. The state counts only for kTarget; kEnumerate jobs carry
// 0.
struct Job {
  enum Kind { kTarget, kEnumerate } kind;
  uint32_t state;
};

// The services' record of one device object. A destroyed one is only marked and stays in State, so
// a late call with its handle is reported as such instead of touching freed memory.
struct Pdo {
  nDVX_tDeviceObject object{};   // first: its address is the handle
  void* parent = nullptr;
  nDVX_tDriverRecord* driver = nullptr;
  uint64_t privateSize = 0;
  uint32_t target = kDVXStateNew;
  uint32_t current = kDVXStateNew;
  bool linked = false;
  bool destroyed = false;
  nDVX_tFDORecord* fdo = nullptr;
  uint32_t stopDelay = 0;
  uint32_t removeDelay = 0;
  std::deque<Job> jobs;
  // True from the start of a worker until it finds the queue empty. Both changes happen under the
  // state mutex, so a PDO has at most one worker taking jobs and they run in the order queued.
  bool workerActive = false;
  std::atomic<std::thread::id> lockOwner{};
  host::detail::VisibleLock deviceLock{"bus-services device lock"};
};

// Holds the thread record and a share of the PDO. It has to outlive its thread, so
// settleBusServices destroys it only after the join.
struct Worker {
  nVQKIX250_tThreadRecord record{};
  std::shared_ptr<Pdo> pdo;
};

struct State {
  std::mutex mutex;   // guards everything below, never held across callbacks
  std::vector<nDVX_tDriverRecord*> drivers;
  std::map<void*, std::shared_ptr<Pdo>> pdos;
  std::vector<std::shared_ptr<Pdo>> order;
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::string> log;
  uint64_t workerThreads = 0;
  // Serves only as a parent address. It is in neither pdos nor order, so find() reports it as
  // unknown.
  Pdo root;
  host::detail::VisibleLock topology{"bus-services topology lock"};
  std::atomic<std::thread::id> topologyOwner{};
};

State& state() {
  static State s;
  return s;
}

// Takes and releases the state mutex itself, which is not recursive: call it before locking, as
// the entry points below do. The returned share keeps the record alive after the mutex is
// released.
std::shared_ptr<Pdo> find(void* handle, const char* what) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.pdos.find(handle);
  if (it == s.pdos.end()) {
    host::reportViolation(std::string(what) + " on an unknown device object");
    return nullptr;
  }
  if (it->second->destroyed) {
    host::reportViolation(std::string(what) + " on a destroyed device object");
    return nullptr;
  }
  return it->second;
}

// The caller's status record starts {u64 size, i64 code}.
void setStatusCode(void* status, int64_t code) {
  if (status == nullptr) return;
  auto* words = static_cast<int64_t*>(status);
  // The first error wins: a code of 0 is replaced, but one that is already negative stays.
  if (words[1] >= 0) words[1] = code;
}

void addLog(const std::string& entry) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.log.push_back(entry);
}

bool isBoard(const Pdo& pdo) { return pdo.parent == &state().root.object; }

const char* kindOf(const Pdo& pdo) { return isBoard(pdo) ? " board" : " child"; }

// Compares every ID of a driver with every ID of the device; both lists end with a null pointer.
// Drivers are tried in registration order, so the earliest one with a common ID is chosen. The
// mutex is free again on return, before addFDO is called.
nDVX_tDriverRecord* matchDriver(const Pdo& pdo) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (pdo.object.idList == nullptr) return nullptr;
  for (nDVX_tDriverRecord* driver : s.drivers) {
    for (const char* const* id = driver->deviceIds; id != nullptr && *id != nullptr; ++id) {
      for (const char* const* own = pdo.object.idList; *own != nullptr; ++own) {
        if (std::strcmp(*id, *own) == 0) return driver;
      }
    }
  }
  return nullptr;
}

void setCurrent(Pdo& pdo, uint32_t value) {
  std::lock_guard<std::mutex> lock(state().mutex);
  pdo.current = value;
}

// Carries out one state change on the worker thread. The state mutex must not be held here,
// because driver callbacks can call back into services that take it, such as nDVX_insertFDO. The
// current state is published under the mutex by setCurrent, after the work of a start or stop.
void runTarget(const std::shared_ptr<Pdo>& pdo, uint32_t target) {
  const auto* ops = static_cast<const nDVX_tPDOOperationTable*>(pdo->object.operations);
  switch (target) {
    case kDVXStateStarted: {
      // A board gets its FDO only once: starting it again with one attached just sets the state. A
      // child never gets one here.
      if (isBoard(*pdo) && pdo->fdo == nullptr) {
        if (nDVX_tDriverRecord* driver = matchDriver(*pdo)) {
          addLog("addFDO");
          host::DriverCall driverCall;
          driver->addFDO(&pdo->object, nullptr);
        }
      }
      setCurrent(*pdo, kDVXStateStarted);
      break;
    }
    case kDVXStateStopped: {
      if (!isBoard(*pdo) && ops != nullptr && ops->stop != nullptr) {
        addLog("stop child");
        host::DriverCall driverCall;
        ops->stop(&pdo->object);
      }
      // The delay comes before the state change, so a caller polling the current state sees the
      // old value until it has passed.
      if (pdo->stopDelay != 0) nVQKIX250_sleepTimeout(pdo->stopDelay);
      setCurrent(*pdo, kDVXStateStopped);
      break;
    }
    case kDVXStateRemoved: {
      if (pdo->removeDelay != 0) nVQKIX250_sleepTimeout(pdo->removeDelay);
      // A child that was stopped first is not stopped again. Stopped followed by Removed logs
      // "stop child" once, in the stop case; Removed straight from Started logs it here.
      if (!isBoard(*pdo) && pdo->current != kDVXStateStopped && ops != nullptr &&
          ops->stop != nullptr) {
        addLog("stop child");
        host::DriverCall driverCall;
        ops->stop(&pdo->object);
      }
      if (pdo->fdo != nullptr && pdo->fdo->operations != nullptr &&
          pdo->fdo->operations->removeFDO != nullptr) {
        addLog("removeFDO");
        host::DriverCall driverCall;
        pdo->fdo->operations->removeFDO(pdo->fdo);
      }
      // Set before the removed callback, since that callback destroys the PDO and later state
      // queries no longer reach its record.
      setCurrent(*pdo, kDVXStateRemoved);
      if (ops != nullptr && ops->removed != nullptr) {
        addLog(std::string("removed") + kindOf(*pdo));
        host::DriverCall driverCall;
        ops->removed(&pdo->object);   // destroys the PDO
      }
      break;
    }
    default:
      setCurrent(*pdo, target);
      break;
  }
}

void workerBody(void* argument) {
  // The worker is the bus services' own: only the driver's callbacks on it
  // reach the driver's fault points.
  host::HostWork hostWork;
  auto* worker = static_cast<Worker*>(argument);
  const std::shared_ptr<Pdo> pdo = worker->pdo;
  State& s = state();
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      // The empty check and the flag change share one lock with queueJob. A new job is therefore
      // either seen here or finds the flag false and starts another worker; none is left stranded.
      if (pdo->jobs.empty()) {
        pdo->workerActive = false;
        return;
      }
      job = pdo->jobs.front();
      pdo->jobs.pop_front();
    }
    // The setter may still hold the device lock: wait until it has left, so
    // a removal never destroys the PDO under its lock holder.
    { std::lock_guard<host::detail::VisibleLock> holder(pdo->deviceLock); }
    if (job.kind == Job::kEnumerate) {
      if (pdo->fdo != nullptr && pdo->fdo->operations->enumerateChildren != nullptr) {
        addLog("enumerate");
        host::DriverCall driverCall;
        pdo->fdo->operations->enumerateChildren(pdo->fdo);
      }
    } else {
      runTarget(pdo, job.state);
    }
  }
}

// Caller holds the state mutex.
void queueJob(const std::shared_ptr<Pdo>& pdo, Job job) {
  // Adds the job and starts a worker if none is active. The new thread's first step needs the
  // state mutex, so it waits until the caller lets go.
  State& s = state();
  pdo->jobs.push_back(job);
  if (pdo->workerActive) return;
  pdo->workerActive = true;
  auto worker = std::make_unique<Worker>();
  worker->pdo = pdo;
  worker->record.entry = workerBody;
  // The pointer stays good when the unique_ptr moves into the list, because the Worker itself does
  // not move.
  worker->record.argument = worker.get();
  Worker* raw = worker.get();
  // Listed before the thread starts. The caller's mutex keeps settleBusServices from taking it out
  // and joining before creation is done.
  s.workers.push_back(std::move(worker));
  host::HostWork hostWork;
  if (nVQKIX250_createNamedThread(&raw->record, "nDVX worker", 0) != 0) {
    std::fprintf(stderr, "host: bus-services worker thread could not start\n");
    std::abort();
  }
}

// Needs no lock: only the calling thread ever stores its own ID, so a match cannot come from
// another thread.
bool holdsTopology() { return state().topologyOwner.load() == std::this_thread::get_id(); }

}  // namespace

namespace host {

// Gives the latest registration, whereas matchDriver prefers the earliest.
nDVX_tDriverRecord* busDriverRecord() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.drivers.empty() ? nullptr : s.drivers.back();
}

void* rootDevice() { return &state().root.object; }

std::vector<void*> livePDOs() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<void*> out;
  for (const auto& pdo : s.order) {
    if (!pdo->destroyed) out.push_back(&pdo->object);
  }
  return out;
}

std::vector<void*> childPDOs(void* parent) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<void*> out;
  for (const auto& pdo : s.order) {
    if (!pdo->destroyed && pdo->parent == parent) out.push_back(&pdo->object);
  }
  return out;
}

// An unknown handle gives a default PdoInfo without a report. A destroyed PDO still answers, with
// destroyed set.
PdoInfo pdoInfo(void* handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  PdoInfo info;
  auto it = s.pdos.find(handle);
  if (it == s.pdos.end()) return info;
  const Pdo& pdo = *it->second;
  info.pdo = handle;
  info.parent = pdo.parent;
  info.privateSize = pdo.privateSize;
  info.targetState = pdo.target;
  info.currentState = pdo.current;
  info.linked = pdo.linked;
  info.fdoAttached = pdo.fdo != nullptr;
  info.destroyed = pdo.destroyed;
  return info;
}

void* fdoRecordOf(void* handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.pdos.find(handle);
  return it == s.pdos.end() ? nullptr : it->second->fdo;
}

void setStopDelay(void* handle, uint32_t microseconds) {
  if (auto pdo = find(handle, "setStopDelay")) {
    std::lock_guard<std::mutex> lock(state().mutex);
    pdo->stopDelay = microseconds;
  }
}

void setRemoveDelay(void* handle, uint32_t microseconds) {
  if (auto pdo = find(handle, "setRemoveDelay")) {
    std::lock_guard<std::mutex> lock(state().mutex);
    pdo->removeDelay = microseconds;
  }
}

// Joins workers one by one until the list is empty, including those started by callbacks while it
// waits. The join runs without the mutex, which the workers need in order to finish. Do not call
// it from a driver callback on a worker: it could then wait for its own thread.
void settleBusServices() {
  State& s = state();
  for (;;) {
    std::unique_ptr<Worker> worker;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.workers.empty()) return;
      worker = std::move(s.workers.front());
      s.workers.erase(s.workers.begin());
    }
    nVQKIX200_joinThread(&worker->record);
  }
}

std::vector<std::string> busServicesLog() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.log;
}

void clearBusServicesLog() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.log.clear();
}

// Counts the handles given out by nDVX_addWorkerThread and not yet returned, not the threads that
// run PDO jobs.
uint64_t liveWorkerThreads() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.workerThreads;
}

}  // namespace host

extern "C" {

int32_t nDVX_registerDriver(nDVX_tDriverRecord* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.drivers.push_back(record);
  return 0;
}

void nDVX_unregisterDriver(nDVX_tDriverRecord* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Removes every entry of this record, so one call also undoes a double registration.
  s.drivers.erase(std::remove(s.drivers.begin(), s.drivers.end(), record), s.drivers.end());
}

// Removes the driver's boards and returns when that is done. The first settle lets earlier jobs
// finish, so targets and destroyed marks are up to date for the loop; the second waits for the
// removals queued here.
void nDVX_prepareToUnloadAndDestroyDevices(nDVX_tDriverRecord* record) {
  State& s = state();
  host::settleBusServices();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& pdo : s.order) {
      // Only boards are queued; children are left out.
      if (pdo->destroyed || pdo->driver != record || !isBoard(*pdo)) continue;
      if (pdo->target == kDVXStateRemoved) continue;
      pdo->target = kDVXStateRemoved;
      queueJob(pdo, Job{Job::kTarget, kDVXStateRemoved});
    }
  }
  host::settleBusServices();
}

void* nDVX_addWorkerThread(void* status) {
  // A status that already holds an error makes the call do nothing, so a chain of calls can be
  // checked once at its end.
  if (status != nullptr && static_cast<int64_t*>(status)[1] < 0) return nullptr;
  if (host::shouldFail(host::fault::kAddWorkerThread)) {
    setStatusCode(status, -52008);
    return nullptr;
  }
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.workerThreads;
  // The handle is just a non-null number made from the count, 0x5057001 for the first. It must not
  // be dereferenced, and a number can come back after a removal.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(0x5057000 + s.workerThreads));
}

void nDVX_removeWorkerThread(void* workerThread) {
  if (workerThread == nullptr) return;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.workerThreads == 0) {
    host::reportViolation("nDVX_removeWorkerThread without a worker thread");
    return;
  }
  --s.workerThreads;
}

void nDVX_lockTopology(const char*) {
  State& s = state();
  if (holdsTopology()) host::reportViolation("nDVX_lockTopology taken twice by one thread");
  s.topology.lock();
  s.topologyOwner = std::this_thread::get_id();
}

void nDVX_unlockTopology(const char*) {
  State& s = state();
  if (!holdsTopology()) {
    host::reportViolation("nDVX_unlockTopology without holding the topology lock");
    return;
  }
  // Cleared while the lock is still held; afterwards it could wipe out the ID of the next owner.
  s.topologyOwner = std::thread::id{};
  s.topology.unlock();
}

void* nDVX_getRootDevice_nolock(void) {
  if (!holdsTopology()) host::reportViolation("nDVX_getRootDevice_nolock without the lock");
  return &state().root.object;
}

void* nDVX_getNextChild_nolock(void* parent, void* previous) {
  if (!holdsTopology()) host::reportViolation("nDVX_getNextChild_nolock without the lock");
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An FDO record stands for its PDO.
  for (const auto& pdo : s.order) {
    if (!pdo->destroyed && pdo->fdo == parent) {
      parent = &pdo->object;
      break;
    }
  }
  // Without a previous child the first one is returned, otherwise the one after it. With children
  // A, B and C, null gives A, A gives B and C gives null. A previous child destroyed in the
  // meantime is skipped, so the walk ends with null.
  bool passed = previous == nullptr;
  for (const auto& pdo : s.order) {
    if (pdo->destroyed || pdo->parent != parent) continue;
    if (passed) return &pdo->object;
    if (&pdo->object == previous) passed = true;
  }
  return nullptr;
}

// Makes the PDO findable at once. Child listings go by the parent given here, not by the linked
// flag.
void* nDVX_createPDO(const void* operationTable, nDVX_tDriverRecord* driver, void* parent,
                     uint64_t privateSize) {
  if (host::shouldFail(host::fault::kCreatePDO)) return nullptr;
  auto pdo = std::make_shared<Pdo>();
  pdo->object.operations = operationTable;
  // Zero-filled and owned by the PDO until nDVX_destroyPDO frees it; a size of 0 gives a null
  // record.
  pdo->object.privateRecord = privateSize != 0 ? std::calloc(1, privateSize) : nullptr;
  pdo->parent = parent;
  pdo->driver = driver;
  pdo->privateSize = privateSize;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Entries are never erased, so the address stays taken and a later PDO cannot get the same
  // handle.
  s.pdos[&pdo->object] = pdo;
  s.order.push_back(pdo);
  return &pdo->object;
}

void nDVX_destroyPDO(void* handle, uint64_t privateSize) {
  auto pdo = find(handle, "nDVX_destroyPDO");
  if (!pdo) return;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A wrong size, like remaining children below, is only reported; the PDO is destroyed all the
  // same.
  if (privateSize != pdo->privateSize) {
    host::reportViolation("nDVX_destroyPDO with a private size other than at creation");
  }
  for (const auto& other : s.order) {
    if (!other->destroyed && other->parent == handle) {
      host::reportViolation("nDVX_destroyPDO of a device object that still has children");
      break;
    }
  }
  pdo->destroyed = true;
  std::free(pdo->object.privateRecord);
  pdo->object.privateRecord = nullptr;
}

int32_t nDVX_insertFDO(void* fdoRecord, void*) {
  auto* fdo = static_cast<nDVX_tFDORecord*>(fdoRecord);
  if (fdo == nullptr) return -51009;
  auto pdo = find(fdo->pdo, "nDVX_insertFDO");
  if (!pdo) return -51009;
  std::lock_guard<std::mutex> lock(state().mutex);
  // Only the pointer is kept. From now on enumeration and removal go through this record's
  // operations, and nDVX_getNextChild_nolock accepts it in place of the PDO.
  pdo->fdo = fdo;
  return 0;
}

int32_t nDVX_linkPDOToParent_nolock(void* handle, void*) {
  if (!holdsTopology()) host::reportViolation("nDVX_linkPDOToParent_nolock without the lock");
  auto pdo = find(handle, "nDVX_linkPDOToParent_nolock");
  if (!pdo) return -51009;
  std::lock_guard<std::mutex> lock(state().mutex);
  pdo->linked = true;
  return 0;
}

// The PDO's worker passes through this lock before each job, so changes requested while holding it
// start only after the unlock.
void nDVX_lockDevice(void* handle, const char*) {
  auto pdo = find(handle, "nDVX_lockDevice");
  if (!pdo) return;
  // Taken without the state mutex, since waiting here with it held would block every other
  // service.
  pdo->deviceLock.lock();
  pdo->lockOwner = std::this_thread::get_id();
}

void nDVX_unlockDevice(void* handle, const char*) {
  auto pdo = find(handle, "nDVX_unlockDevice");
  if (!pdo) return;
  if (pdo->lockOwner.load() != std::this_thread::get_id()) {
    host::reportViolation("nDVX_unlockDevice without holding the device lock");
    return;
  }
  pdo->lockOwner = std::thread::id{};
  pdo->deviceLock.unlock();
}

// Returns without waiting. For a started PDO set to Stopped, target changes now, while current
// stays Started until the worker has run the job. Requests are not merged: each one queues its own
// job.
void nDVX_setPDOTargetState_nolock(void* handle, uint32_t target) {
  auto pdo = find(handle, "nDVX_setPDOTargetState_nolock");
  if (!pdo) return;
  if (pdo->lockOwner.load() != std::this_thread::get_id()) {
    host::reportViolation("nDVX_setPDOTargetState_nolock without the device lock");
  }
  std::lock_guard<std::mutex> lock(state().mutex);
  pdo->target = target;
  queueJob(pdo, Job{Job::kTarget, target});
}

uint32_t nDVX_getDeviceCurrentState(void* handle) {
  auto pdo = find(handle, "nDVX_getDeviceCurrentState");
  // An unknown or destroyed handle counts as removed, so a loop waiting for removal ends, though
  // find() reports the call.
  if (!pdo) return kDVXStateRemoved;
  std::lock_guard<std::mutex> lock(state().mutex);
  return pdo->current;
}

void nDVX_requestDeviceEnumeration(void* handle, void* status) {
  if (status != nullptr && static_cast<int64_t*>(status)[1] < 0) return;
  auto pdo = find(handle, "nDVX_requestDeviceEnumeration");
  if (!pdo) {
    setStatusCode(status, -52006);
    return;
  }
  std::lock_guard<std::mutex> lock(state().mutex);
  queueJob(pdo, Job{Job::kEnumerate, 0});
}

}  // extern "C"
