// The register port model mounted in the board's BAR0 with the driver's port
// block accessor over it, and the port's accesses read back from the trace.
#pragma once
#include <cstdint>
#include <vector>

#include "host/bar0.h"
#include "host/registerPort.h"
#include "host/trace.h"
#include "vqregport/PCIRegisterAccessor.h"

namespace vqtest {

struct PortAccess {
  bool write;
  uint32_t offset;   // in the port block
  uint32_t value;
  bool operator==(const PortAccess&) const = default;
};

inline PortAccess R(uint32_t offset, uint32_t value) { return {false, offset, value}; }
inline PortAccess W(uint32_t offset, uint32_t value) { return {true, offset, value}; }

// The accesses of the trace that fall into the port block, in order.
std::vector<PortAccess> portAccesses(const std::vector<host::TraceEvent>& trace);

class RegisterPortRig {
 public:
  explicit RegisterPortRig(host::InstructionSpace& space)
      : model(space),
        accessor(reinterpret_cast<uint64_t>(bar0.memory()) + host::RegisterPortModel::kBar0Offset,
                 host::RegisterPortModel::kBlockSize) {
    bar0.mount(host::RegisterPortModel::kBar0Offset, model);
  }
  ~RegisterPortRig() { bar0.unmount(model); }

  // Starts a fresh trace; take() returns the port's accesses since.
  void trace() {
    host::startTrace();
    host::takeTrace();
  }
  std::vector<PortAccess> take() {
    auto out = portAccesses(host::takeTrace());
    host::stopTrace();
    return out;
  }

  host::Bar0Window bar0;
  host::RegisterPortModel model;
  vqregport::PCIRegisterAccessor accessor;
};

}  // namespace vqtest
