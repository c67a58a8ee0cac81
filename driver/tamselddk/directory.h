// The monitor's record directory: a signature and a head offset in the
// window's trailer and a chain of typed records.
#pragma once
#include <stdint.h>

namespace tamselddk {

// The first record header, or null; waits up to 2 s for a signature that
// still reads 0. A null window sets -700903; a missing or invalid signature
// leaves the code for the caller.
uint8_t* locateDirectory(uint8_t* windowBase, int32_t& code);

// The body of the first record of the type, or null with a negative code.
// A negative code on entry returns null.
uint8_t* findRecord(uint8_t* windowBase, uint32_t type, int32_t& code);

}  // namespace tamselddk
