// The board's one trigger routing topography, compiled in as constant data.
#pragma once
#include <stdint.h>

#include "vqbrig/topography/TopographyRecords.h"

namespace zorvikTriggerRouting {

constexpr uint32_t kTerminalCount = 287;
constexpr uint32_t kEdgeCount = 6816;
constexpr uint32_t kGroupCount = 46;

extern const vqbrig::TopInfo topInfo;

}  // namespace zorvikTriggerRouting
