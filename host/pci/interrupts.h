// Between the PCI function model, the interrupt controller and the DPC
// entry points (internal to host/).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "vqkora/kix/nVQKIX_thread.h"

namespace host {
class PciFunction;

namespace detail {

struct ReservationView {
  bool reserved = false;
  uint32_t number = 0;
  uint32_t flags = 0;
  std::string name;
};
ReservationView reservationOf(const PciFunction& function);

// Raises the interrupt and waits until its routine has returned; false when
// nothing claimed it (or it is masked or not reserved).
bool raiseAndWait(PciFunction& function);
// The function is going away: its reservation and queued interrupts go too.
void forgetFunction(PciFunction& function);

// Live functions whose current interrupt has this number (pciFunction.cpp).
uint64_t functionsUsingInterrupt(uint32_t number);

// Spin locks held at interrupt level (the routine's own, counted by the
// kernel layer's spin locks).
std::atomic<int>& interruptLevelSpinLocks();

bool queueDpc(nVQKIX100_tDPC* dpc);
bool cancelDpc(nVQKIX100_tDPC* dpc);
void flushDpcs();

}  // namespace detail
}  // namespace host
