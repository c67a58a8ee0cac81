// The seeded schedule (schedule.h): where a bubble thread stands aside.
#include <atomic>

#include "host/schedule.h"
#include "host/time.h"
#include "scheduler.h"

namespace host {
namespace detail {

std::atomic<bool> gScheduleArmed{false};

namespace {

std::atomic<uint64_t> gSeed{0};
std::atomic<uint64_t> gGeneration{0};
std::atomic<uint32_t> gPerMille{0};
std::atomic<uint32_t> gMaxSteps{1};
std::atomic<uint64_t> gSwitches{0};

uint64_t splitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Each thread's own draws, restarted by every schedule.
struct Draws {
  uint64_t generation = ~0ull;
  uint64_t state = 0;
};
thread_local Draws tDraws;

}  // namespace

void switchPointSlow() {
  if (inModelEvent() || hookDepthRef() > 0 || !simulated()) return;
  ThreadState* me = self();
  if (!me->inBubble.load(std::memory_order_relaxed)) return;
  const uint64_t generation = gGeneration.load(std::memory_order_relaxed);
  if (tDraws.generation != generation) {
    // The creation number makes the draws a thread's own and the same in
    // every run whose threads start in the same order.
    tDraws.generation = generation;
    tDraws.state = gSeed.load(std::memory_order_relaxed) ^ (me->id * 0xD1B54A32D192ED03ull);
  }
  const uint64_t draw = splitMix(tDraws.state);
  if (draw % 1000 >= gPerMille.load(std::memory_order_relaxed)) return;
  const uint64_t steps = 1 + (draw >> 32) % gMaxSteps.load(std::memory_order_relaxed);
  SchedulerLock lock;
  if (!simulated() || !me->inBubble) return;
  gSwitches.fetch_add(1, std::memory_order_relaxed);
  // Only time passes: a spinner sees no change in it.
  me->clockWait = true;
  blockLocked(lock, me, "seeded switch", true, nowLocked() + steps * kQuantumNs, false);
}

}  // namespace detail

SeededSchedule::SeededSchedule(uint64_t seed, uint32_t perMille, uint32_t maxSteps) {
  detail::gSeed.store(seed, std::memory_order_relaxed);
  detail::gPerMille.store(perMille > 1000 ? 1000 : perMille, std::memory_order_relaxed);
  detail::gMaxSteps.store(maxSteps == 0 ? 1 : maxSteps, std::memory_order_relaxed);
  detail::gSwitches.store(0, std::memory_order_relaxed);
  detail::gGeneration.fetch_add(1, std::memory_order_relaxed);
  detail::gScheduleArmed.store(true, std::memory_order_release);
}

SeededSchedule::~SeededSchedule() { detail::gScheduleArmed.store(false, std::memory_order_release); }

uint64_t scheduleSwitches() { return detail::gSwitches.load(std::memory_order_relaxed); }

}  // namespace host
