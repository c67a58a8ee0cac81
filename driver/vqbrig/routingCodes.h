// Status codes of the trigger routing library.
#pragma once
#include <stdint.h>

namespace vqbrig {

enum : int64_t {
  kStatusTargetNotReached = -89124,   // internal: a target no seed reaches
  kStatusTerminalReserved = -89127,   // a reset refused: a reserved edge drives the terminal
  kStatusNoResetEdge = -89128,        // no first or default in-edge to reset through
  kStatusRouteBlocked = -89137,       // reservation refused: other routes in the way
};

}  // namespace vqbrig
