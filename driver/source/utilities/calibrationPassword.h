// The external-calibration password: callers send a 32-bit hash of it,
// which the driver finalises; the default password of the build's
// configuration is accepted beside the stored one.
#pragma once
#include <stdint.h>

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

constexpr int64_t kStatusWrongPassword = nVQKORA000::driverCode(0xbffa9116u);

// The 32-bit finaliser of the hash family.
uint32_t fmix32(uint32_t h);
// CityHash32 (version 1.1) of `length` bytes.
uint32_t cityHash32(const uint8_t* bytes, uint32_t length);
// fmix32(cityHash32(default password)).
uint32_t defaultPasswordHash();
// Accepts a candidate equal to the stored hash or to the default's; else
// 0xbffa9116. Both are finalised hashes.
void checkExternalCalPassword(uint32_t candidate, uint32_t stored, nVQKORAS100::tStatus& status);

}  // namespace vqzorvikkbd
