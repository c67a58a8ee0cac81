// Ordered trace of what the simulated hardware sees: register accesses made
// through the kernel layer and device accesses to host memory. Off until a
// test starts it.
#pragma once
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
};

void startTrace();
void stopTrace();
bool tracing();
void recordTrace(TraceEvent event);   // sequence is assigned here
std::vector<TraceEvent> takeTrace();  // returns and clears

}  // namespace host
