// What the threads of one stress run share: the board, the driver's
// entry points as the kernel layer calls them, the count of steps that
// decides when the board raises its fatal status word, the lock through
// which the PnP walk quiets the FPGA child driver, and the failures seen.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/board.h"
#include "stressOptions.h"

namespace vqzorvikkbd {
class ZorvikDevice;
}

namespace vqstress {

// A draw of numbers for one thread's program.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  bool chance(uint32_t perCent) { return below(100) < perCent; }

 private:
  uint64_t state_;
};

// A kernel-layer mutex, for what the test's own threads must order as the
// platform would (the PnP walk and the child driver).
class KernelLock {
 public:
  KernelLock();
  ~KernelLock();
  void lock();
  void unlock();

 private:
  void* mutex_;
};

struct IoctlAnswer {
  int32_t result = 0;
  std::vector<uint8_t> out;   // empty when the out-record was not readable
};

class StressRun {
 public:
  StressRun(const StressOptions& options, host::SimulatedBoard& board,
            vqzorvikkbd::ZorvikDevice* device, uint16_t model);

  const StressOptions& options;
  host::SimulatedBoard& board;
  vqzorvikkbd::ZorvikDevice* const device;
  const uint16_t model;

  // The kernel layer's file callbacks on the board's request interface.
  int32_t open(void*& file);
  void close(void* file);
  int32_t ioControl(void* file, uint32_t code, uint64_t argument);
  // A request with its header and records in user memory; the in-record
  // as given, `inSize`/`outSize` in the header; bad addresses on request.
  IoctlAnswer request(void* file, uint32_t code, const std::vector<uint8_t>& in,
                      uint32_t inSize, uint32_t outSize, bool badIn = false, bool badOut = false);
  int32_t createNotifier(void* file, uint64_t cookie, uint32_t port, uint32_t type);
  int32_t destroyNotifier(void* file, uint32_t type);

  // Counts a step of any thread; the step the seed chose raises the
  // board's fatal status word (as a model event: the board raises it).
  void step(const char* thread, const char* what);
  bool fatalRaised() const { return fatalRaised_.load(std::memory_order_relaxed); }
  uint64_t steps() const { return steps_.load(std::memory_order_relaxed); }
  uint64_t fatalWord() const { return fatalWord_; }

  // A result that is neither 0 nor a code the driver defines.
  void expectDefined(int64_t code, const std::string& what);
  void fail(const std::string& what);
  std::vector<std::string> failures();

  // Held by the child driver for each of its steps and by the PnP walk
  // around the transitions a child is stopped for (sleep, stop).
  KernelLock childLock;
  // Set once the device was stopped (the child's parent then refers to
  // the board-kit set of before).
  std::atomic<bool> stopped{false};
  // Set when a start failed: the device stays stopped, and opening a
  // session would wait for an FPGA that never comes (the PnP walk then
  // interrupts the users' waits once).
  std::atomic<bool> deviceDown{false};
  std::vector<uint64_t> userThreads;   // set before the PnP walk starts
  std::atomic<size_t> usersDone{0};    // users whose programs have ended

 private:
  void* interface_;
  uint64_t fatalAtStep_ = ~0ull;
  uint64_t fatalWord_ = 0;
  std::atomic<uint64_t> steps_{0};
  std::atomic<bool> fatalRaised_{false};
  std::mutex failuresLock_;   // taken only when something failed
  std::vector<std::string> failures_;
};

}  // namespace vqstress
