// The bus and device services' view of the device objects, for tests.
//
// Target states are applied by a worker thread per physical device object
// (a kernel-layer thread, so it takes part in simulated time): 1 started
// attaches the matching driver's FDO (board PDOs under the root), 3 stopped
// calls a child's stop operation, 4 removed runs FDO removal, then the PDO's
// own removal operation. Child enumeration requests run on the same worker.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct PdoInfo {
  void* pdo = nullptr;
  void* parent = nullptr;
  uint64_t privateSize = 0;
  uint32_t targetState = 0;
  uint32_t currentState = 0;
  bool linked = false;
  bool fdoAttached = false;
  bool destroyed = false;
};

void* rootDevice();
// Live (not destroyed) PDOs in creation order; children of one parent.
std::vector<void*> livePDOs();
std::vector<void*> childPDOs(void* parent);
PdoInfo pdoInfo(void* pdo);
// The FDO record attached to a PDO, or null.
void* fdoRecordOf(void* pdo);

// The PDO stays "in use" for this long (kernel microseconds) after a stop
// target is set, before it reports state 3.
void setStopDelay(void* pdo, uint32_t microseconds);
// The removal of the PDO starts this long after its remove target is set.
void setRemoveDelay(void* pdo, uint32_t microseconds);

// Waits until every worker is idle and joins them.
void settleBusServices();
// The order of what the services did: "addFDO", "enumerate", "stop",
// "removeFDO", "removed" followed by " child" or " board".
std::vector<std::string> busServicesLog();
void clearBusServicesLog();

uint64_t liveWorkerThreads();
// Uses of destroyed device objects and unbalanced locks are violations.

namespace fault {
inline constexpr const char* kCreatePDO = "dvx.createPDO";
inline constexpr const char* kAddWorkerThread = "dvx.addWorkerThread";
}  // namespace fault

}  // namespace host
