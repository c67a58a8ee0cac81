// Ordered trace of what the simulated hardware sees: register accesses made
// through the kernel layer and device accesses to host memory. Off until a
// test starts it.
//
// A test that drives a long register path (an FPGA image written word by
// word) narrows the trace to what it checks: filters keep only accesses in
// given windows or address ranges, and a bounded trace keeps the newest
// events and counts the ones it dropped. Accesses the filters reject cost no
// more than the check.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct TraceEvent {
  enum class Origin : uint8_t { kCpu, kDevice };
  enum class Kind : uint8_t { kRead, kWrite };
  uint64_t sequence;
  Origin origin;
  Kind kind;
  std::string space;   // register window name, or "memory" for host memory
  uint64_t address;    // offset within the window, or bus address
  uint64_t width;      // bytes of the access (a block's length for memory)
  uint64_t value;      // register value; 0 for memory blocks
  uint64_t timeNs = 0; // the kernel layer's clock when it happened
};

// Accesses of `space` ("memory" for host memory; empty: every space) at
// addresses in [from, to).
struct TraceFilter {
  std::string space;
  uint64_t from = 0;
  uint64_t to = UINT64_MAX;
};

void startTrace();
void stopTrace();
bool tracing();
// Keeps only events that some filter admits; no filters (the default) keep
// everything.
void setTraceFilters(std::vector<TraceFilter> filters);
// Keeps at most `events` of the newest events (0, the default: no bound).
void setTraceCapacity(size_t events);
// Events the bound pushed out since the last takeTrace.
uint64_t traceDropped();
// True when an access of `space` at `address` would be recorded now.
bool traceWants(const std::string& space, uint64_t address);
void recordTrace(TraceEvent event);   // sequence is assigned here
std::vector<TraceEvent> takeTrace();  // returns and clears

}  // namespace host
