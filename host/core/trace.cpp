/*
 * Keeps an in-memory queue of trace events that several threads can fill. recordTrace stamps,
 * filters and numbers an event, and takeTrace hands the queue over and empties it. traceWants
 * answers from atomics and a per-thread cache where it can, so the lock is needed only when that
 * thread's last question differs. The filters, queue and counters change only under gTraceLock.
 */
#include "host/trace.h"
#include "quiet.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "host/time.h"

namespace host {
namespace {

host::detail::QuietMutex gTraceLock;
std::deque<TraceEvent> gTrace;
std::vector<TraceFilter> gFilters;   // guarded by gTraceLock
size_t gCapacity = 0;
uint64_t gDropped = 0;
uint64_t gSequence = 0;
std::atomic<bool> gTracing{false};
std::atomic<bool> gFiltered{false};
// Starts at 1 while a thread's cache starts at 0, so an unused cache entry cannot match.
std::atomic<uint64_t> gFilterGeneration{1};

// The last filter decision of this thread: a long register path asks about
// one register again and again.
struct WantCache {
  uint64_t generation = 0;
  std::string space;
  uint64_t address = 0;
  bool wants = false;
};
thread_local WantCache tWant;

bool admittedLocked(const std::string& space, uint64_t address) {
  for (const TraceFilter& f : gFilters) {
    // The range is half open: from 0x100 to 0x104 admits 0x103 but not 0x104. An empty space
    // matches every space.
    if ((f.space.empty() || f.space == space) && address >= f.from && address < f.to) return true;
  }
  return false;
}

}  // namespace

void startTrace() { gTracing.store(true); }
void stopTrace() { gTracing.store(false); }
bool tracing() { return gTracing.load(std::memory_order_relaxed); }

void setTraceFilters(std::vector<TraceFilter> filters) {
  std::lock_guard<host::detail::QuietMutex> guard(gTraceLock);
  gFilters = std::move(filters);
  gFiltered.store(!gFilters.empty());
  gFilterGeneration.fetch_add(1);
}

void setTraceCapacity(size_t events) {
  std::lock_guard<host::detail::QuietMutex> guard(gTraceLock);
  gCapacity = events;
  // Capacity 0 means no limit; otherwise the oldest events go first.
  while (gCapacity != 0 && gTrace.size() > gCapacity) {
    gTrace.pop_front();
    ++gDropped;
  }
}

uint64_t traceDropped() {
  std::lock_guard<host::detail::QuietMutex> guard(gTraceLock);
  return gDropped;
}

bool traceWants(const std::string& space, uint64_t address) {
  if (!gTracing.load(std::memory_order_relaxed)) return false;
  if (!gFiltered.load(std::memory_order_relaxed)) return true;
  WantCache& c = tWant;
  const uint64_t generation = gFilterGeneration.load(std::memory_order_acquire);
  if (c.generation == generation && c.address == address && c.space == space) return c.wants;
  std::lock_guard<host::detail::QuietMutex> guard(gTraceLock);
  // The generation is read again under the lock, so the cached answer and its generation belong to
  // the same filter list.
  c = WantCache{gFilterGeneration.load(std::memory_order_relaxed), space, address,
                admittedLocked(space, address)};
  return c.wants;
}

void recordTrace(TraceEvent event) {
  if (!gTracing.load()) return;
  // Read before the trace lock: the clock has a lock of its own.
  event.timeNs = nowNs();
  std::lock_guard<host::detail::QuietMutex> guard(gTraceLock);
  if (!gFilters.empty() && !admittedLocked(event.space, event.address)) return;
  // Numbered after filtering, so rejected events leave no gap, while events dropped from the front
  // do.
  event.sequence = gSequence++;
  if (gCapacity != 0 && gTrace.size() >= gCapacity) {
    gTrace.pop_front();
    ++gDropped;
  }
  gTrace.push_back(std::move(event));
}

std::vector<TraceEvent> takeTrace() {
  std::lock_guard<host::detail::QuietMutex> guard(gTraceLock);
  std::vector<TraceEvent> out(std::make_move_iterator(gTrace.begin()),
                              std::make_move_iterator(gTrace.end()));
  // The moved-from events still sit in the queue until cleared.
  gTrace.clear();
  gDropped = 0;
  return out;
}

}  // namespace host
