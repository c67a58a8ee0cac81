// Register actions of the board primitives on a map's register objects: bit
// changes on the shadow (dirty only on a change), read, flush, pulse.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

template <class tReg>
inline void setBits(tReg& r, uint32_t mask, uint32_t value) {
  const uint32_t next = (static_cast<uint32_t>(r.shadow) & ~mask) | (value & mask);
  if (next != r.shadow) {
    r.shadow = next;
    r.dirty = 1;
  }
}

// The register's hardware value (the shadow when the read failed).
template <class tReg>
inline uint32_t readRegister(tReg& r, nVQKORAS100::tStatus& status) {
  r.refresh(status);
  return static_cast<uint32_t>(r.shadow);
}

// Sets the bits and flushes; strobes clear again in the shadow.
template <class tReg>
inline void pulseBits(tReg& r, uint32_t bits, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  setBits(r, bits, bits);
  r.flush(status, false);
}

}  // namespace vqzorvikkbd
