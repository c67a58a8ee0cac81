/*
 * Reduces a trace to the register port's BAR0 accesses, in trace order, with offsets relative to
 * the block.
 */
#include "registerPortRig.h"

namespace vqtest {

std::vector<PortAccess> portAccesses(const std::vector<host::TraceEvent>& trace) {
  std::vector<PortAccess> out;
  const uint64_t base = host::RegisterPortModel::kBar0Offset;
  for (const host::TraceEvent& e : trace) {
    // The end is exclusive: base + 0xFFC is kept as offset 0xFFC, base + 0x1000 is dropped.
    if (e.space != "bar0" || e.address < base || e.address >= base + 0x1000) continue;
    out.push_back({e.kind == host::TraceEvent::Kind::kWrite, static_cast<uint32_t>(e.address - base),
                   static_cast<uint32_t>(e.value)});
  }
  return out;
}

}  // namespace vqtest
