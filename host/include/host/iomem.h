// Simulated register windows behind the kernel layer's memory-mapped I/O.
//
// A window is real memory. Every 8/16/32-bit access made through
// nVQKIX100_memoryRead*/Write* is dispatched to the window's read and write
// hooks, which a model overrides to react to trigger registers; each such
// read costs one step of simulated time (time.h) and samples the register
// at its end.
//
// The driver's 64-bit registers (the bridge's) have no kernel-layer access:
// the driver uses plain, 8-byte aligned loads and stores of the mapped
// memory, which are neither hooked nor traced nor cost time; a model sees
// them when it next loads the register. The model side (load/store, the
// default hooks) accesses aligned registers atomically, so ThreadSanitizer
// reports a race on window memory only between two unordered plain accesses
// of the driver's own.
#pragma once
#include <cstdint>
#include <functional>
#include <atomic>
#include <mutex>
#include <string>

#include "host/modelEvents.h"

namespace host {

class RegisterWindow {
 public:
  RegisterWindow(std::string name, uint64_t size);
  virtual ~RegisterWindow();
  RegisterWindow(const RegisterWindow&) = delete;
  RegisterWindow& operator=(const RegisterWindow&) = delete;

  const std::string& name() const { return name_; }
  uint64_t size() const { return size_; }
  uint8_t* memory() const { return memory_; }

  // Plain access of the window memory, bypassing the hooks and the trace.
  uint64_t load(uint64_t offset, unsigned width) const;
  void store(uint64_t offset, unsigned width, uint64_t value);
  uint32_t load32(uint64_t offset) const { return static_cast<uint32_t>(load(offset, 4)); }
  void store32(uint64_t offset, uint32_t value) { store(offset, 4, value); }
  uint64_t load64(uint64_t offset) const { return load(offset, 8); }
  void store64(uint64_t offset, uint64_t value) { store(offset, 8, value); }

  // Kernel-layer accesses; the defaults are plain loads and stores. They run
  // under the window's lock (recursive: a hook may raise an interrupt whose
  // handler touches the window again).
  virtual uint64_t read(uint64_t offset, unsigned width);
  virtual void write(uint64_t offset, unsigned width, uint64_t value);

  std::recursive_mutex& lock() { return lock_; }
  const std::string& lockLabel() const { return lockLabel_; }

  // A window whose device no longer answers: every kernel-layer read of it
  // returns all ones (traced as such) and its hooks are not called.
  void setReadsAllOnes(bool on) { allOnes_.store(on, std::memory_order_relaxed); }
  bool readsAllOnes() const { return allOnes_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> allOnes_{false};
  std::string name_;
  std::string lockLabel_;
  uint64_t size_;
  uint8_t* memory_;
  uint64_t mapped_ = 0;   // bytes of pages behind memory_
  std::recursive_mutex lock_;
};

// Runs `action` on the accessing thread once the current kernel-layer access
// of a window has completed, outside the window's lock (a test's stand-in for
// driver work that happens between two accesses; inside the hook it could
// not wait). Called outside an access, it runs at once.
void afterThisAccess(std::function<void()> action);

// Places a window at a physical address, so that nVQKIX230_mapPhysicalToKernel
// of a range inside it returns its memory. Detached again by its destructor.
void attachWindow(RegisterWindow& window, uint64_t physicalAddress);
void detachWindow(RegisterWindow& window);
// Time-based fault: the window reads all ones from the simulated time atNs
// on (a model event; cancel it to call the fault off before it strikes).
ModelEventId readAllOnesFrom(RegisterWindow& window, uint64_t atNs);
// Mappings made by nVQKIX230_mapPhysicalToKernel and not yet unmapped.
uint64_t liveIoMappings();

}  // namespace host
