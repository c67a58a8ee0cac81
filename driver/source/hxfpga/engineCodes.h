// Status codes of the engines (stored sign-extended).
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {

constexpr int64_t signExtended(uint32_t code) { return static_cast<int32_t>(code); }

constexpr int64_t kCodeNoEngine = signExtended(0xbffa40bcu);
constexpr int64_t kCodeHeldByOtherSession = signExtended(0xbffa40b9u);
constexpr int64_t kCodeInstanceOutOfOrder = signExtended(0xbffa9177u);

}  // namespace vqzorvikkbd
