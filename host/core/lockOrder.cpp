#include "lockOrder.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/threads.h"
#include "host/violations.h"
#include "quiet.h"
#include "scheduler.h"

namespace host {
namespace detail {

namespace {

constexpr int kClassDepth = 8;    // return addresses that make a class
constexpr int kWhereDepth = 10;   // return addresses shown for an acquire
constexpr uint8_t kInServiceRoutine = 1;
constexpr uint8_t kInterruptsEnabled = 2;

struct Edge {
  LockClass* to;
  std::string where;   // the first acquire that made it
};

}  // namespace

struct LockClass {
  uint32_t id = 0;
  std::string createdAt;
  std::vector<Edge> after;         // graph mutex
  std::vector<LockClass*> before;  // graph mutex: the classes with an edge to this one
  std::atomic<uint8_t> usage{0};   // written under the graph mutex
  std::string serviceRoutineUse;   // graph mutex
  std::string enabledUse;
};

namespace {

struct Held {
  LockClass* cls;
  const void* lock;
  LockFlavour flavour;
};

struct Graph {
  QuietMutex mutex;
  std::unordered_map<uint64_t, std::unique_ptr<LockClass>> classes;
  // Interrupt-safe -> interrupt-unsafe pairs already reported (by id).
  std::set<std::pair<uint32_t, uint32_t>> unsafePairs;
};

Graph& graph() {
  static Graph* g = new Graph;   // outlives threads ending at exit
  return *g;
}

thread_local std::vector<Held> tHeld;

// One frame as module+offset (for addr2line), with the symbol when known.
std::string frameText(void* address) {
  char buf[64];
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    std::snprintf(buf, sizeof buf, "%p", address);
    return buf;
  }
  const char* module = info.dli_fname;
  for (const char* p = info.dli_fname; *p != '\0'; ++p) {
    if (*p == '/') module = p + 1;
  }
  std::snprintf(buf, sizeof buf, "+0x%lx",
                static_cast<unsigned long>(static_cast<char*>(address) -
                                           static_cast<char*>(info.dli_fbase)));
  std::string out = std::string(module) + buf;
  if (info.dli_sname != nullptr) {
    int status = 0;
    char* name = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    out += std::string(" (") + (status == 0 ? name : info.dli_sname) + ")";
    std::free(name);
  }
  return out;
}

std::string stackText(void* const* frames, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i == 0 ? "" : " <- ") + frameText(frames[i]);
  return out;
}

// The caller's stack above the kernel-layer entry point and this module.
__attribute__((noinline)) std::string whereText() {
  void* frames[kWhereDepth + 4];
  const int n = backtrace(frames, kWhereDepth + 4);
  // 0: here, 1: the edge or usage helper, 2: noteLockAcquire, 3: the
  // kernel call.
  const int skip = n < 4 ? n : 4;
  return stackText(frames + skip, n - skip);
}

std::string nameOf(const LockClass* cls) {
  return "lock class " + std::to_string(cls->id) + " (created at " + cls->createdAt + ")";
}

std::string threadName() {
  const std::string& name = self()->name;
  return name.empty() ? std::string("a thread") : "thread \"" + name + "\"";
}

// A path of edges from one class to another, empty when there is none.
bool findPath(LockClass* from, LockClass* to, std::vector<const Edge*>& path,
              std::vector<LockClass*>& seen) {
  for (LockClass* s : seen) {
    if (s == from) return false;
  }
  seen.push_back(from);
  for (const Edge& e : from->after) {
    path.push_back(&e);
    if (e.to == to || findPath(e.to, to, path, seen)) return true;
    path.pop_back();
  }
  return false;
}

// Each step of a path of edges from `from`, with where it was first taken.
std::string chainText(const LockClass* from, const std::vector<const Edge*>& path) {
  std::string text;
  for (const Edge* e : path) {
    text += "\n    " + std::to_string(from->id) + " then " + std::to_string(e->to->id) +
            ", first by " + e->where;
    from = e->to;
  }
  return text;
}

// The classes reachable from `from` along the order (forward) or against
// it (backward), `from` included.
std::vector<LockClass*> closure(LockClass* from, bool forward) {
  std::vector<LockClass*> seen{from};
  for (size_t i = 0; i < seen.size(); ++i) {
    std::vector<LockClass*> next;
    if (forward) {
      for (const Edge& e : seen[i]->after) next.push_back(e.to);
    } else {
      next = seen[i]->before;
    }
    for (LockClass* n : next) {
      bool known = false;
      for (LockClass* k : seen) known |= k == n;
      if (!known) seen.push_back(n);
    }
  }
  return seen;
}

bool has(const LockClass* cls, uint8_t bit) {
  return (cls->usage.load(std::memory_order_relaxed) & bit) != 0;
}

// A spin lock taken in a service routine (interrupt-safe, A) whose holder,
// directly or through other locks, takes one that is also taken with
// interrupts enabled (B): a processor holding B is interrupted by a routine
// that spins on A, while the holder of A spins on B. Every pair of such
// classes with a path A -> ... -> B is reported once. One class with both
// uses is the direct case, reported by noteUsage.
void checkUnsafePathsLocked(const std::vector<LockClass*>& safeSide,
                            const std::vector<LockClass*>& unsafeSide) {
  for (LockClass* a : safeSide) {
    if (!has(a, kInServiceRoutine)) continue;
    for (LockClass* b : unsafeSide) {
      if (a == b || !has(b, kInterruptsEnabled)) continue;
      if (!graph().unsafePairs.insert({a->id, b->id}).second) continue;
      std::vector<const Edge*> path;
      std::vector<LockClass*> seen;
      if (!findPath(a, b, path, seen)) continue;
      std::string text = "interrupt-safe lock takes an interrupt-unsafe lock: " + nameOf(a) +
                         "\n  taken in a service routine by " + a->serviceRoutineUse +
                         "\n  and, while it is held, " + nameOf(b) +
                         "\n  which is taken through the DPC flavour with interrupts enabled by " +
                         b->enabledUse + "\n  chain:";
      reportViolation(text + chainText(a, path));
    }
  }
}

__attribute__((noinline)) void addEdgeLocked(LockClass* held, LockClass* taken) {
  for (const Edge& e : held->after) {
    if (e.to == taken) return;
  }
  const std::string where = threadName() + " at " + whereText();
  std::vector<const Edge*> path;
  std::vector<LockClass*> seen;
  if (findPath(taken, held, path, seen)) {
    std::string text = "lock order inversion: " + nameOf(taken) + " taken while holding " +
                       nameOf(held) + "\n  new chain: " + std::to_string(held->id) + " then " +
                       std::to_string(taken->id) + ", by " + where + "\n  old chain:";
    reportViolation(text + chainText(taken, path));
  }
  held->after.push_back(Edge{taken, where});
  taken->before.push_back(held);
  checkUnsafePathsLocked(closure(held, false), closure(taken, true));
}

__attribute__((noinline)) void noteUsage(LockClass* cls, uint8_t bit) {
  std::lock_guard<QuietMutex> lock(graph().mutex);
  const uint8_t before = cls->usage.load(std::memory_order_relaxed);
  if ((before & bit) != 0) return;
  const std::string where = threadName() + " at " + whereText();
  (bit == kInServiceRoutine ? cls->serviceRoutineUse : cls->enabledUse) = where;
  cls->usage.store(before | bit, std::memory_order_relaxed);
  if ((before | bit) == (kInServiceRoutine | kInterruptsEnabled)) {
    reportViolation("spin lock taken at interrupt level and with interrupts enabled: " +
                    nameOf(cls) + "\n  in a service routine by " + cls->serviceRoutineUse +
                    "\n  through the DPC flavour with interrupts enabled by " + cls->enabledUse);
  }
  // The new use may close an interrupt-safe -> interrupt-unsafe path.
  if (bit == kInServiceRoutine) {
    checkUnsafePathsLocked({cls}, closure(cls, true));
  } else {
    checkUnsafePathsLocked(closure(cls, false), {cls});
  }
}

}  // namespace

__attribute__((noinline)) LockClass* lockClassOfCreation() {
  void* frames[kClassDepth + 2];
  const int n = backtrace(frames, kClassDepth + 2);
  // 0: here, 1: the kernel-layer create call.
  const int skip = n < 2 ? n : 2;
  uint64_t key = 14695981039346656037ull;
  for (int i = skip; i < n; ++i) {
    key = (key ^ reinterpret_cast<uintptr_t>(frames[i])) * 1099511628211ull;
  }
  Graph& g = graph();
  std::lock_guard<QuietMutex> lock(g.mutex);
  std::unique_ptr<LockClass>& cls = g.classes[key];
  if (cls == nullptr) {
    cls = std::make_unique<LockClass>();
    cls->id = static_cast<uint32_t>(g.classes.size());
    cls->createdAt = stackText(frames + skip, n - skip < 4 ? n - skip : 4);
  }
  return cls.get();
}

void noteLockAcquire(LockClass* cls, const void* lock, LockFlavour flavour) {
  if (flavour != LockFlavour::kMutex) {
    uint8_t bit = 0;
    if (executionLevel() >= 2) {
      bit = kInServiceRoutine;
    } else if (flavour == LockFlavour::kSpinDpc) {
      bit = kInterruptsEnabled;
      for (const Held& h : tHeld) {
        if (h.flavour == LockFlavour::kSpinInterrupt) bit = 0;
      }
    }
    if (bit != 0 && (cls->usage.load(std::memory_order_relaxed) & bit) == 0) noteUsage(cls, bit);
  }
  if (!tHeld.empty()) {
    std::lock_guard<QuietMutex> guard(graph().mutex);
    for (const Held& h : tHeld) {
      if (h.cls != cls) addEdgeLocked(h.cls, cls);
    }
  }
  tHeld.push_back(Held{cls, lock, flavour});
}

void noteLockRelease(const void* lock) {
  for (size_t i = tHeld.size(); i-- > 0;) {
    if (tHeld[i].lock == lock) {
      tHeld.erase(tHeld.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

}  // namespace detail
}  // namespace host
