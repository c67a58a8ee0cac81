#include "host/trace.h"

#include <atomic>
#include <mutex>

namespace host {
namespace {

std::mutex gTraceLock;
std::vector<TraceEvent> gTrace;
uint64_t gSequence = 0;
std::atomic<bool> gTracing{false};

}  // namespace

void startTrace() { gTracing.store(true); }
void stopTrace() { gTracing.store(false); }
bool tracing() { return gTracing.load(); }

void recordTrace(TraceEvent event) {
  if (!gTracing.load()) return;
  std::lock_guard<std::mutex> guard(gTraceLock);
  event.sequence = gSequence++;
  gTrace.push_back(std::move(event));
}

std::vector<TraceEvent> takeTrace() {
  std::lock_guard<std::mutex> guard(gTraceLock);
  std::vector<TraceEvent> out;
  out.swap(gTrace);
  return out;
}

}  // namespace host
