// Work a simulated device does at a simulated time, without a thread of its
// own: "at t, run f" (a programmer done, a DMA step, a flash busy bit, a
// mailbox reply, a PLL lock, a link up).
//
// An event runs inside the bubble once every bubble thread is blocked and
// the clock has reached its time; the clock stands at exactly that time
// while it runs, and nothing else of the bubble runs meanwhile. It runs on
// whichever thread moved the clock, outside that thread's kernel contexts:
// it may read and write register windows (without cost in time), raise
// interrupts, signal kernel objects and schedule or cancel further events,
// but it must not block (a wait in it is reported and returns timed out).
// Events due at the same time run in the order they were scheduled
// (scheduling time, then the scheduling thread's creation order, then
// program order; events scheduled by an event come before those of threads).
//
// Outside simulated time there is no clock to wait for: the event runs at
// once on the calling thread, before the scheduling call returns (its id is
// then one that cancelModelEvent no longer knows). Events still pending when
// simulated time ends never run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace host {

using ModelEventId = uint64_t;

// Runs fn when the simulated clock reaches atNs (absolute, as host::nowNs()).
// A time already passed means now.
ModelEventId scheduleModelEvent(uint64_t atNs, std::function<void()> fn);
ModelEventId scheduleModelEventAfter(uint64_t delayNs, std::function<void()> fn);
// True when the event had not run yet (it never will).
bool cancelModelEvent(ModelEventId id);
// Events scheduled that have neither run nor been cancelled.
size_t pendingModelEvents();
// True on the thread while it runs a model event.
bool inModelEvent();

}  // namespace host
