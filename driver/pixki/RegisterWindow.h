// The accessor of every memory-mapped register map: one block of BAR0 as
// the kernel sees it. A map reaches its register at hardware address a with
// the kernel layer's 32-bit memory read or write at mappedAddress + a; the
// size describes the block and is never compared with an address.
#pragma once
#include <stdint.h>

namespace pix {

struct RegisterWindow {
  uint64_t mappedAddress;
  uint64_t size;
};

}  // namespace pix
