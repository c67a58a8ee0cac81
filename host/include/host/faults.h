// Fault injection for the stand-in layers. Each creation point of the kernel
// layer, the bus services and the simulated board checks a named fault point;
// tests arm a point to fail the k-th call from now, a run of calls, or every
// call while a scope lives.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace host {

// Fails calls number `skip`+1 to `skip`+`count` of the point (counted from
// the arming). count = UINT64_MAX fails every call after the skipped ones.
void armFault(const std::string& point, uint64_t skip = 0, uint64_t count = 1);
void disarmFault(const std::string& point);
void disarmAllFaults();
// Called at a creation point of the kernel layer or the bus services: true
// when this call must fail. Inside host work (below) the call neither fails
// nor counts: those points count only the driver's calls.
bool shouldFail(const std::string& point);
// The same without building a string: a point on a hot path (allocations,
// page lists) costs one atomic load while nothing is armed.
bool shouldFail(const char* point);
// A fault switch of a simulated board: fails as armed whoever calls.
bool modelFault(const std::string& point);
// The same without building a string (the register port checks five per
// instruction).
bool modelFault(const char* point);
// How often the point was reached since it was armed or reset.
uint64_t faultPointCalls(const std::string& point);

// A census of the points a run reaches: every point, armed or not, with the
// calls it saw (the driver's calls for the kernel layer's points, every
// call for a model's). Nothing fails because of it.
void startFaultCensus();
std::map<std::string, uint64_t> faultCensus();       // so far, running on
std::map<std::string, uint64_t> stopFaultCensus();

// Every call of the point fails while the scope lives.
class FaultScope {
 public:
  explicit FaultScope(std::string point, uint64_t skip = 0, uint64_t count = UINT64_MAX);
  ~FaultScope();
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;

 private:
  std::string point_;
};

// Host-internal work on the calling thread while the scope lives: the bus
// services' workers, the interrupt thread and model threads run in one, and
// so does a stand-in that uses the kernel layer for itself (the bus services
// starting a worker thread). Scopes nest.
class HostWork {
 public:
  HostWork();
  ~HostWork();
  HostWork(const HostWork&) = delete;
  HostWork& operator=(const HostWork&) = delete;

 private:
  int saved_;
};

// A call from host work into the driver (a callback, a service routine, a
// DPC): the driver's own calls count again while the scope lives.
class DriverCall {
 public:
  DriverCall();
  ~DriverCall();
  DriverCall(const DriverCall&) = delete;
  DriverCall& operator=(const DriverCall&) = delete;

 private:
  int saved_;
};

bool inHostWork();

// Names of the kernel layer's own points.
namespace fault {
inline constexpr const char* kMalloc = "kix.malloc";
inline constexpr const char* kSpinLock = "kix.createSpinLock";
inline constexpr const char* kMutex = "kix.createMutex";
inline constexpr const char* kEvent = "kix.initializeSingleUseEvent";
inline constexpr const char* kThread = "kix.createNamedThread";
inline constexpr const char* kRegisterDriver = "kix.registerDriver";
}  // namespace fault

}  // namespace host
