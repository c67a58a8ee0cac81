// The stand-in kernel's interrupt controller, for models and tests.
//
// Service routines and DPCs run on one host interrupt thread, never on the
// thread that raised the interrupt: a routine in interrupt context, a DPC in
// DPC context, one at a time, routines before DPCs. The thread is a
// host-internal kernel thread of the stand-in, in the simulated-time bubble
// while simulated time is on; it starts with the first reservation or DPC
// and ends once no reservation is left and nothing is queued.
//
// Interrupts are latched: a raise while the function's interrupt is queued
// is merged into it, a raise while its routine runs is delivered after the
// routine has returned, and a raise while it is masked stays pending until
// it is unmasked. Relinquishing a reservation waits for its running routine
// and drops what is still queued for it. Each function has its own interrupt
// number: MSI vectors are handed out distinct, and a function configured
// with a vector another live function has is refused MSI (a violation).
// Lines are not shared: reserving a number that two live functions use is a
// violation, so functions that stay on their line need distinct ones.
#pragma once
#include <cstdint>

namespace host {

class PciFunction;

// Raises the function's interrupt (its MSI vector once MSI is enabled,
// otherwise its line). Never blocks: usable from any thread, from a model
// event and from a service routine. Without a reservation the interrupt is
// counted as lost.
void raiseInterrupt(PciFunction& function);
// True while the function's service routine runs and holds a spin lock
// (the primary lock it runs under): a model's check that thread-level code
// touches a register only under that lock.
bool serviceRoutineHoldsALock(const PciFunction& function);
// Masks or unmasks the function's interrupt at the controller; unmasking
// delivers a pending one.
void maskInterrupt(PciFunction& function, bool masked);
// True while a raise of the function waits for delivery.
bool interruptPending(const PciFunction& function);

struct InterruptStats {
  uint64_t raised = 0;
  uint64_t delivered = 0;   // routine called
  uint64_t claimed = 0;     // routine answered that it was the device's
  uint64_t lost = 0;        // raised with no reservation
};
InterruptStats interruptStats(const PciFunction& function);

// Reservations not yet relinquished, over every function.
uint64_t liveInterruptReservations();
// DPCs queued and not yet run.
uint64_t queuedDpcs();
// The interrupt thread lives (it is host-internal: liveKernelThreadNames
// does not list it).
bool interruptThreadAlive();
// True on the host interrupt thread.
bool onInterruptThread();
// Threads blocked until a routine or DPC ends (relinquish, flush, settle).
uint64_t interruptControllerWaiters();
// Thread level: returns once nothing is queued or running and, when no
// reservation is left, the interrupt thread has ended.
void settleInterrupts();

}  // namespace host
