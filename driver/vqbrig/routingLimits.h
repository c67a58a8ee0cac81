// Bounds on user-sized routing requests, checked before anything is
// allocated for them. Seeds and targets name terminals (287 on this board),
// repeats allowed; a request needing more than this is refused (-52005).
#pragma once
#include <stdint.h>

namespace vqbrig {

constexpr uint32_t kMaxRoutingRecords = 1024;

}  // namespace vqbrig
