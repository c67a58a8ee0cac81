// The calibration password's hashing as a caller does it, written out from
// the request interface's text (not the driver's code).
#pragma once

#include <cstdint>
#include <cstring>

#include "source/utilities/calibrationPassword.h"

namespace vqtest {

// The finaliser, step by step.
inline uint32_t finalise(uint32_t h) {
  h ^= h >> 16;
  h = static_cast<uint32_t>(uint64_t(h) * 0x85EBCA6Bu);
  h ^= h >> 13;
  h = static_cast<uint32_t>(uint64_t(h) * 0xC2B2AE35u);
  h ^= h >> 16;
  return h;
}

// What a caller sends for a password text.
inline uint32_t callerHash(const char* text) {
  return vqzorvikkbd::cityHash32(reinterpret_cast<const uint8_t*>(text),
                                 static_cast<uint32_t>(std::strlen(text)));
}

}  // namespace vqtest
