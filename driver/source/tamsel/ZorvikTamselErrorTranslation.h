// Every call into the monitor kit runs on a short record seeded from the
// caller's, and the kit's codes come back as driver codes.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

// The driver code for a non-zero kit code.
int64_t translateTamselCode(int64_t kitCode);

// A short record that starts with the caller's code.
nVQKORAS100::tStatus seedTamselStatus(const nVQKORAS100::tStatus& caller);

// Sets the translated code of the kit's record into the caller's, unless the
// caller already holds an error or the kit's record holds 0.
void applyTamselStatus(const nVQKORAS100::tStatus& kit, nVQKORAS100::tStatus& caller);

template <class KitCall>
void callTamsel(nVQKORAS100::tStatus& status, KitCall kitCall) {
  nVQKORAS100::tStatus kit = seedTamselStatus(status);
  kitCall(kit);
  applyTamselStatus(kit, status);
}

}  // namespace vqzorvikkbd
