// A seeded schedule for the simulated scheduler, for stress programs.
//
// Threads of the bubble run in parallel between kernel-layer calls, and the
// order in which they meet at a lock, an event or a register is what the
// machine's load makes it. While a SeededSchedule lives, every bubble thread
// at a kernel-layer call (a mutex or spin lock taken or released, an event
// signalled or waited on, a register written, a user buffer copied) draws
// from a generator seeded by the schedule's seed and its own creation
// number; at the drawn calls it stands aside for a drawn number of time
// steps, so the other threads run on without it until they block. Another
// seed thus gives another interleaving of the same program. Standing aside
// is simulated time only: it orders nothing for ThreadSanitizer. Model
// events and register-window hooks never stand aside. Without a live
// schedule a call costs one relaxed atomic load.
#pragma once
#include <cstdint>

namespace host {

class SeededSchedule {
 public:
  // At `perMille` of the calls a thread stands aside for 1 to `maxSteps`
  // time steps (kQuantumNs each).
  explicit SeededSchedule(uint64_t seed, uint32_t perMille = 30, uint32_t maxSteps = 24);
  ~SeededSchedule();
  SeededSchedule(const SeededSchedule&) = delete;
  SeededSchedule& operator=(const SeededSchedule&) = delete;
};

// The times a thread stood aside since the last schedule began.
uint64_t scheduleSwitches();

}  // namespace host
