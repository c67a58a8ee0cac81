// Memory-mapped I/O over simulated register windows.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/mman.h>

#include "../core/scheduler.h"
#include "host/faults.h"
#include "host/iomem.h"
#include "host/trace.h"
#include "host/violations.h"
#include "vqkora/kix/nVQKIX_iomem.h"

namespace host {
namespace {

struct Registry {
  detail::QuietMutex lock;
  std::atomic<uint64_t> generation{1};                 // moves when windows come or go
  std::map<uintptr_t, RegisterWindow*> byMemory;      // memory start -> window
  std::map<RegisterWindow*, uint64_t> physical;       // attached windows
  // Kernel address -> cache mode and how often it is mapped: a kernel may
  // map one range more than once (two windows of one BAR), each mapping
  // unmapped on its own.
  std::map<uintptr_t, std::pair<bool, uint64_t>> mappings;
};

Registry& registry() {
  static Registry* r = new Registry;   // outlives every static window
  return *r;
}

// Holds a window's lock while a hook runs. The lock is held only for a
// hook, and a hook may not wait (checkMayBlock reports it), so a contender
// waits briefly; the watchdog still names it. The hook is model code and
// runs quiet (quiet.h): the lock that serialises the model is no ordering of
// the driver's threads.
class WindowGuard {
 public:
  explicit WindowGuard(RegisterWindow& w) : w_(w) {
    detail::quietBegin();
    if (!w_.lock().try_lock()) {
      detail::InvisibleWait wait(w_.lockLabel().c_str());
      w_.lock().lock();
    }
    ++detail::hookDepthRef();
  }
  ~WindowGuard() {
    --detail::hookDepthRef();
    w_.lock().unlock();
    detail::quietEnd();
  }
  WindowGuard(const WindowGuard&) = delete;
  WindowGuard& operator=(const WindowGuard&) = delete;

 private:
  RegisterWindow& w_;
};

// The last window a thread found: long register paths hit one window.
struct WindowCache {
  uint64_t generation = 0;
  uintptr_t base = 0;
  RegisterWindow* window = nullptr;
};
thread_local WindowCache tWindowCache;

// The window holding [address, address + width), or null.
RegisterWindow* findWindow(const volatile void* address, unsigned width, uint64_t& offset) {
  Registry& r = registry();
  const auto a = reinterpret_cast<uintptr_t>(address);
  WindowCache& c = tWindowCache;
  if (c.window != nullptr && c.generation == r.generation.load(std::memory_order_acquire) &&
      a >= c.base && a - c.base + width <= c.window->size()) {
    offset = a - c.base;
    return c.window;
  }
  std::lock_guard<host::detail::QuietMutex> guard(r.lock);
  auto it = r.byMemory.upper_bound(a);
  if (it == r.byMemory.begin()) return nullptr;
  --it;
  RegisterWindow* w = it->second;
  offset = a - it->first;
  if (offset + width > w->size()) return nullptr;
  c = WindowCache{r.generation.load(std::memory_order_relaxed), it->first, w};
  return w;
}

thread_local int tAccessDepth = 0;
thread_local std::vector<std::function<void()>>* tAfterAccess = nullptr;

// Marks a kernel-layer access; the actions queued during it run when the
// outermost one ends.
class AccessScope {
 public:
  AccessScope() { ++tAccessDepth; }
  ~AccessScope() {
    if (--tAccessDepth != 0 || tAfterAccess == nullptr) return;
    std::unique_ptr<std::vector<std::function<void()>>> actions(tAfterAccess);
    tAfterAccess = nullptr;
    for (auto& action : *actions) action();
  }
};

uint64_t cpuRead(const volatile void* address, unsigned width) {
  AccessScope access;
  // The read reaches the device at the end of its time step.
  detail::chargeRead("memory-mapped read");
  uint64_t offset = 0;
  RegisterWindow* w = findWindow(address, width, offset);
  if (w == nullptr) {
    reportViolation("memory-mapped read outside every register window");
    return ~0ull >> (64 - 8 * width);
  }
  if (offset % width != 0) reportViolation("misaligned memory-mapped read in " + w->name());
  const uint64_t mask = ~0ull >> (64 - 8 * width);
  uint64_t value = mask;
  if (!w->readsAllOnes()) {
    WindowGuard guard(*w);
    value = w->read(offset, width) & mask;
  }
  if (traceWants(w->name(), offset)) {
    recordTrace({0, TraceEvent::Origin::kCpu, TraceEvent::Kind::kRead, w->name(), offset, width,
                 value});
  }
  return value;
}

void cpuWrite(volatile void* address, unsigned width, uint64_t value) {
  AccessScope access;
  detail::checkInBubble("memory-mapped write");
  detail::noteChange();
  uint64_t offset = 0;
  RegisterWindow* w = findWindow(address, width, offset);
  if (w == nullptr) {
    reportViolation("memory-mapped write outside every register window");
    return;
  }
  if (offset % width != 0) reportViolation("misaligned memory-mapped write in " + w->name());
  // Traced before the hook runs, so the model's reactions follow the write.
  if (traceWants(w->name(), offset)) {
    recordTrace({0, TraceEvent::Origin::kCpu, TraceEvent::Kind::kWrite, w->name(), offset, width,
                 value});
  }
  // What the driver wrote to memory before a register write is there for
  // the device's next action (a model declares it with syncAcquire).
  detail::syncRelease(w);
  WindowGuard guard(*w);
  w->write(offset, width, value);
}

}  // namespace

void afterThisAccess(std::function<void()> action) {
  if (tAccessDepth == 0) {
    action();
    return;
  }
  if (tAfterAccess == nullptr) tAfterAccess = new std::vector<std::function<void()>>;
  tAfterAccess->push_back(std::move(action));
}

RegisterWindow::RegisterWindow(std::string name, uint64_t size)
    : name_(std::move(name)), lockLabel_("register-window lock of " + name_), size_(size) {
  // Pages of their own, zero until first touched: a board's windows are
  // large and mostly never accessed. After the window goes, an access
  // through a stale mapping faults.
  mapped_ = size == 0 ? 4096 : (size + 4095) & ~4095ull;
  void* pages = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) std::abort();
  memory_ = static_cast<uint8_t*>(pages);
  Registry& r = registry();
  std::lock_guard<host::detail::QuietMutex> guard(r.lock);
  r.byMemory[reinterpret_cast<uintptr_t>(memory_)] = this;
  r.generation.fetch_add(1, std::memory_order_release);
}

RegisterWindow::~RegisterWindow() {
  Registry& r = registry();
  {
    std::lock_guard<host::detail::QuietMutex> guard(r.lock);
    r.byMemory.erase(reinterpret_cast<uintptr_t>(memory_));
    r.physical.erase(this);
    r.generation.fetch_add(1, std::memory_order_release);
  }
  munmap(memory_, mapped_);
}

// Aligned accesses are single-copy atomic, as on the bus: the model's side
// of the window never races the driver's in ThreadSanitizer's eyes, only
// the driver's own unordered plain accesses do.
uint64_t RegisterWindow::load(uint64_t offset, unsigned width) const {
  uint8_t* p = memory_ + offset;
  if (offset % width == 0) {
    switch (width) {
      case 1: return __atomic_load_n(p, __ATOMIC_RELAXED);
      case 2: return __atomic_load_n(reinterpret_cast<uint16_t*>(p), __ATOMIC_RELAXED);
      case 4: return __atomic_load_n(reinterpret_cast<uint32_t*>(p), __ATOMIC_RELAXED);
      case 8: return __atomic_load_n(reinterpret_cast<uint64_t*>(p), __ATOMIC_RELAXED);
      default: break;
    }
  }
  uint64_t value = 0;
  std::memcpy(&value, p, width);   // little endian host
  return value;
}

void RegisterWindow::store(uint64_t offset, unsigned width, uint64_t value) {
  uint8_t* p = memory_ + offset;
  if (offset % width == 0) {
    switch (width) {
      case 1: __atomic_store_n(p, static_cast<uint8_t>(value), __ATOMIC_RELAXED); return;
      case 2:
        __atomic_store_n(reinterpret_cast<uint16_t*>(p), static_cast<uint16_t>(value),
                         __ATOMIC_RELAXED);
        return;
      case 4:
        __atomic_store_n(reinterpret_cast<uint32_t*>(p), static_cast<uint32_t>(value),
                         __ATOMIC_RELAXED);
        return;
      case 8: __atomic_store_n(reinterpret_cast<uint64_t*>(p), value, __ATOMIC_RELAXED); return;
      default: break;
    }
  }
  std::memcpy(p, &value, width);
}

uint64_t RegisterWindow::read(uint64_t offset, unsigned width) { return load(offset, width); }

void RegisterWindow::write(uint64_t offset, unsigned width, uint64_t value) {
  store(offset, width, value);
}

ModelEventId readAllOnesFrom(RegisterWindow& window, uint64_t atNs) {
  return scheduleModelEvent(atNs, [&window] { window.setReadsAllOnes(true); });
}

void attachWindow(RegisterWindow& window, uint64_t physicalAddress) {
  Registry& r = registry();
  std::lock_guard<host::detail::QuietMutex> guard(r.lock);
  r.physical[&window] = physicalAddress;
}

void detachWindow(RegisterWindow& window) {
  Registry& r = registry();
  std::lock_guard<host::detail::QuietMutex> guard(r.lock);
  r.physical.erase(&window);
}

uint64_t liveIoMappings() {
  Registry& r = registry();
  std::lock_guard<host::detail::QuietMutex> guard(r.lock);
  uint64_t live = 0;
  for (const auto& m : r.mappings) live += m.second.second;
  return live;
}

}  // namespace host

extern "C" {

void* nVQKIX230_mapPhysicalToKernel(uint64_t physicalAddress, uint64_t size, int32_t cached) {
  if (host::shouldFail("kix.mapPhysicalToKernel")) return nullptr;
  host::Registry& r = host::registry();
  std::lock_guard<host::detail::QuietMutex> guard(r.lock);
  for (const auto& [window, base] : r.physical) {
    if (physicalAddress >= base && size <= window->size() &&
        physicalAddress - base <= window->size() - size) {
      uint8_t* address = window->memory() + (physicalAddress - base);
      auto& mapping = r.mappings[reinterpret_cast<uintptr_t>(address)];
      if (mapping.second != 0 && mapping.first != (cached != 0)) {
        host::reportViolation("physical range mapped again with another cache mode");
      }
      mapping.first = cached != 0;
      ++mapping.second;
      return address;
    }
  }
  return nullptr;
}

void nVQKIX230_unmapPhysicalFromKernel(void* kernelAddress, int32_t cached) {
  host::Registry& r = host::registry();
  std::lock_guard<host::detail::QuietMutex> guard(r.lock);
  auto it = r.mappings.find(reinterpret_cast<uintptr_t>(kernelAddress));
  if (it == r.mappings.end()) {
    host::reportViolation("nVQKIX230_unmapPhysicalFromKernel of an address never mapped");
    return;
  }
  if (it->second.first != (cached != 0)) {
    host::reportViolation("physical range unmapped with another cache mode");
  }
  if (--it->second.second == 0) r.mappings.erase(it);
}

uint8_t nVQKIX100_memoryRead8(const volatile void* a) {
  return static_cast<uint8_t>(host::cpuRead(a, 1));
}
uint16_t nVQKIX100_memoryRead16(const volatile void* a) {
  return static_cast<uint16_t>(host::cpuRead(a, 2));
}
uint32_t nVQKIX100_memoryRead32(const volatile void* a) {
  return static_cast<uint32_t>(host::cpuRead(a, 4));
}
void nVQKIX100_memoryWrite8(volatile void* a, uint8_t v) {
  host::detail::switchPoint();
  host::cpuWrite(a, 1, v);
}
void nVQKIX100_memoryWrite16(volatile void* a, uint16_t v) {
  host::detail::switchPoint();
  host::cpuWrite(a, 2, v);
}
void nVQKIX100_memoryWrite32(volatile void* a, uint32_t v) {
  host::detail::switchPoint();
  host::cpuWrite(a, 4, v);
}

}  // extern "C"
