// The bounds of every allocation whose size a user request chooses, in one
// place, and the one checked size computation the request operations use
// before they allocate. Where the board's own limits exist they are the
// bounds; the others are caps chosen well above any board's need.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

struct tUserSizeBound {
  uint64_t maxCount;      // elements a request may ask for
  uint64_t elementSize;   // bytes per element
};

// NCO table entries (u32): the engine's table length.
inline constexpr tUserSizeBound kNcoTableBound = {16384, 4};
// Frequency-list entries: the list's length.
inline constexpr tUserSizeBound kFrequencyListBound = {1024, 64};
// Route seeds (12 bytes each): a cap, the topography has far fewer terminals.
inline constexpr tUserSizeBound kRouteSeedBound = {4096, 12};
// Route terminals (u32): a cap.
inline constexpr tUserSizeBound kRouteTerminalBound = {4096, 4};
// Route possibilities (20 bytes each): a cap.
inline constexpr tUserSizeBound kRoutePossibilityBound = {4096, 20};
// A register map's name, with its terminator: a cap.
inline constexpr tUserSizeBound kMapNameBound = {256 + 1, 1};

// The bytes for `count` elements under `bound` (`extra` elements added, such
// as a terminator); -52005 and 0 when the count is above the bound or the
// size does not fit 64 bits. Nothing is allocated here.
uint64_t checkedUserSize(uint64_t count, const tUserSizeBound& bound, uint64_t extra,
                         nVQKORAS100::tStatus& status);

}  // namespace vqzorvikkbd
