// A BAR0 with the monitor model mounted at its offset, on simulated time,
// and helpers to read the monitor's part of the trace.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/bar0.h"
#include "host/monitor.h"
#include "host/time.h"
#include "host/trace.h"
#include "host/violations.h"

namespace vqtest {

// One access of the monitor's window: offset in the window, write or read.
struct MonitorAccess {
  bool write;
  uint32_t offset;
  uint32_t value;
  bool operator==(const MonitorAccess& o) const {
    return write == o.write && offset == o.offset && value == o.value;
  }
};

inline std::ostream& operator<<(std::ostream& os, const MonitorAccess& a) {
  return os << (a.write ? "W " : "R ") << std::hex << a.offset << "=" << a.value << std::dec;
}

class MonitorBench {
 public:
  MonitorBench() { bar0.mount(host::MonitorModel::kBar0Offset, model); }
  ~MonitorBench() {
    host::stopTrace();
    bar0.unmount(model);
  }

  uint64_t mapping() const { return reinterpret_cast<uint64_t>(bar0.memory()); }
  uint8_t* window() const { return bar0.memory() + host::MonitorModel::kBar0Offset; }
  uint32_t mailbox() const { return model.mailboxOffset().value(); }

  void startTrace() {
    host::takeTrace();
    host::startTrace();
  }
  // The accesses since startTrace, as window offsets; anything elsewhere in
  // BAR0 is kept with its BAR0 offset plus 0x10000000 so that it shows.
  std::vector<MonitorAccess> accesses() {
    std::vector<MonitorAccess> out;
    for (const host::TraceEvent& e : host::takeTrace()) {
      if (e.space != "bar0") continue;
      const bool inside = e.address >= host::MonitorModel::kBar0Offset &&
                          e.address < host::MonitorModel::kBar0Offset + host::MonitorModel::kSize;
      const uint64_t offset =
          inside ? e.address - host::MonitorModel::kBar0Offset : e.address + 0x10000000u;
      out.push_back({e.kind == host::TraceEvent::Kind::kWrite, static_cast<uint32_t>(offset),
                     static_cast<uint32_t>(e.value)});
    }
    return out;
  }

  host::SimulatedTime sim;
  host::Bar0Window bar0;
  host::MonitorModel model;
};

// Violations taken now, each tested for a fragment.
inline bool sawViolation(const std::string& fragment) {
  bool seen = false;
  for (const std::string& v : host::takeViolations()) {
    if (v.find(fragment) != std::string::npos) seen = true;
  }
  return seen;
}

inline uint64_t msSince(uint64_t startNs) { return (host::nowNs() - startNs) / 1000000; }

}  // namespace vqtest
