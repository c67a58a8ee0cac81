// Placing a value into a field of a register's shadow (bits beyond the
// field dropped), and the waits the engines share.
#pragma once
#include <stdint.h>

#include "pixki/tRegMapEngine.h"

namespace vqzorvikkbd {

constexpr uint64_t fieldMask(uint32_t lsb, uint32_t width) {
  return (width >= 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1)) << lsb;
}

// Marks the register dirty when its shadow changes.
template <class tOwner, class tShadow>
void placeField(pix::tRegister<tOwner, tShadow>& r, uint32_t lsb, uint32_t width, uint64_t value,
                nVQKORAS100::tStatus& status) {
  pix::tRegMapEngine<tOwner, vqifw::InstructionRegisterAccessor>::mergeField(
      r, fieldMask(lsb, width), lsb, false, value, status);
}

// Written when changed or still pending.
template <class tRegisterT>
void writeIfChanged(tRegisterT& r, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  r.flush(status, false);
}

// Written with its whole shadow, whatever changed.
template <class tRegisterT>
void writeAlways(tRegisterT& r, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  r.flush(status, true);
}

// One field placed, then the register written when changed or pending.
template <class tRegisterT>
void updateField(tRegisterT& r, uint32_t lsb, uint32_t width, uint64_t value,
                 nVQKORAS100::tStatus& status) {
  placeField(r, lsb, width, value, status);
  writeIfChanged(r, status);
}

// One field placed, then the register written whatever changed.
template <class tRegisterT>
void writeField(tRegisterT& r, uint32_t lsb, uint32_t width, uint64_t value,
                nVQKORAS100::tStatus& status) {
  placeField(r, lsb, width, value, status);
  writeAlways(r, status);
}

// At least one millisecond: the kernel sleep in timer counts plus one.
void sleepAtLeastOneMillisecond();

// The platform's monotonic time in nanoseconds.
uint64_t monotonicNs();

// Milliseconds as a deadline span in nanoseconds, in 64 bits.
constexpr uint64_t millisecondsToNs(int64_t ms) { return static_cast<uint64_t>(ms) * 1000000ull; }

}  // namespace vqzorvikkbd
