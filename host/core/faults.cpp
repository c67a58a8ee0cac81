/*
 * Decides at named points whether a simulated failure happens now. Arming puts a skip and count in
 * a table; shouldFail() and modelFault() look the point up under one mutex, after a lock-free
 * check of gArmed that keeps the idle case cheap. A census can count calls to every point, armed
 * or not. A per-thread counter exempts host work from shouldFail().
 */
#include "host/faults.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string_view>

namespace host {
namespace {

struct FaultState {
  uint64_t skip = 0;
  uint64_t count = 0;
  uint64_t calls = 0;
};

// Built on first use, as are the tables below, so code running during static initialisation can
// call in here.
std::mutex& faultMutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, FaultState, std::less<>>& faultTable() {
  static std::map<std::string, FaultState, std::less<>> table;
  return table;
}

std::map<std::string, uint64_t, std::less<>>& census() {
  static std::map<std::string, uint64_t, std::less<>> counts;
  return counts;
}
bool gCensus = false;   // fault mutex

// Points armed (and one for a running census); while 0, shouldFail needs no
// lock and no lookup.
std::atomic<uint64_t> gArmed{0};

// Call with the fault mutex held after any change to the table or gCensus; otherwise the shortcut
// could skip an armed point.
void recount() {
  gArmed.store(faultTable().size() + (gCensus ? 1 : 0), std::memory_order_relaxed);
}

thread_local int tHostWork = 0;

bool failLocked(std::string_view point) {
  if (gCensus) {
    auto counted = census().find(point);
    if (counted == census().end()) counted = census().emplace(std::string(point), 0).first;
    ++counted->second;
  }
  auto it = faultTable().find(point);
  if (it == faultTable().end()) return false;
  FaultState& state = it->second;
  // With skip 2 and count 1, calls 0 and 1 pass, call 2 fails and call 3 passes. Testing skip
  // first keeps the unsigned subtraction from wrapping.
  const uint64_t call = state.calls++;
  if (call < state.skip) return false;
  return call - state.skip < state.count;
}

}  // namespace

HostWork::HostWork() : saved_(tHostWork) { ++tHostWork; }
HostWork::~HostWork() { tHostWork = saved_; }
// Zeroing the counter makes code called from within host work subject to faults again. Each
// destructor restores the saved value, so these scopes must nest on one thread.
DriverCall::DriverCall() : saved_(tHostWork) { tHostWork = 0; }
DriverCall::~DriverCall() { tHostWork = saved_; }
bool inHostWork() { return tHostWork > 0; }

void armFault(const std::string& point, uint64_t skip, uint64_t count) {
  std::lock_guard<std::mutex> lock(faultMutex());
  // Arming a point again replaces its entry and restarts its call count.
  faultTable()[point] = FaultState{skip, count, 0};
  recount();
}

void disarmFault(const std::string& point) {
  std::lock_guard<std::mutex> lock(faultMutex());
  faultTable().erase(point);
  recount();
}

void disarmAllFaults() {
  std::lock_guard<std::mutex> lock(faultMutex());
  faultTable().clear();
  recount();
}

void startFaultCensus() {
  std::lock_guard<std::mutex> lock(faultMutex());
  census().clear();
  gCensus = true;
  recount();
}

std::map<std::string, uint64_t> faultCensus() {
  std::lock_guard<std::mutex> lock(faultMutex());
  return std::map<std::string, uint64_t>(census().begin(), census().end());
}

std::map<std::string, uint64_t> stopFaultCensus() {
  std::lock_guard<std::mutex> lock(faultMutex());
  gCensus = false;
  recount();
  std::map<std::string, uint64_t> out(census().begin(), census().end());
  census().clear();
  return out;
}

bool shouldFail(const std::string& point) { return shouldFail(point.c_str()); }

bool shouldFail(const char* point) {
  // Relaxed: the check must not order its callers (no edge for ThreadSanitizer).
  if (gArmed.load(std::memory_order_relaxed) == 0) return false;
  // Calls made in host work are neither failed nor counted.
  if (tHostWork > 0) return false;
  std::lock_guard<std::mutex> lock(faultMutex());
  return failLocked(point);
}

bool modelFault(const std::string& point) { return modelFault(point.c_str()); }

// Unlike shouldFail(), this applies in host work as well.
bool modelFault(const char* point) {
  if (gArmed.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> lock(faultMutex());
  return failLocked(point);
}

uint64_t faultPointCalls(const std::string& point) {
  std::lock_guard<std::mutex> lock(faultMutex());
  auto it = faultTable().find(point);
  // Calls are counted from arming; a disarmed point gives 0.
  return it == faultTable().end() ? 0 : it->second.calls;
}

FaultScope::FaultScope(std::string point, uint64_t skip, uint64_t count)
    : point_(std::move(point)) {
  armFault(point_, skip, count);
}

// Removes the point entirely, even if it had been armed before this scope began.
FaultScope::~FaultScope() { disarmFault(point_); }

}  // namespace host
