/*
 * Computes a 32-bit CityHash and uses it to check a calibration password by its hash. Inputs of up
 * to 24 bytes go to one of three short-length functions; longer ones run through a loop over
 * 20-byte blocks. The default password's hash gets one more final mix, and the check compares a
 * candidate with that and with the stored value. Candidates must be hashed the same way, as the
 * plain text is not compared here.
 */
#include "source/utilities/calibrationPassword.h"

// The default password is a build setting (see README): 4 ASCII characters.
#ifndef VQ_DEFAULT_CAL_PASSWORD
#error "VQ_DEFAULT_CAL_PASSWORD must be set by the build"
#endif

namespace vqzorvikkbd {
namespace {

constexpr uint32_t c1 = 0xCC9E2D51u;
constexpr uint32_t c2 = 0x1B873593u;
constexpr uint32_t kMixAddend = 0xE6546B64u;

constexpr char kDefaultPassword[] = VQ_DEFAULT_CAL_PASSWORD;
// The fifth byte is the terminator, which is not hashed.
static_assert(sizeof kDefaultPassword == 5, "the default password has 4 characters");

inline uint32_t rotate32(uint32_t v, int shift) {
  // A shift of 0 is handled apart because shifting a 32-bit value by 32 is undefined.
  return shift == 0 ? v : (v >> shift) | (v << (32 - shift));
}
// Assembling bytes gives a little-endian value on any host and at any alignment.
inline uint32_t fetch32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t bswap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint32_t mur(uint32_t a, uint32_t h) {
  a *= c1;
  a = rotate32(a, 17);
  a *= c2;
  h ^= a;
  h = rotate32(h, 19);
  return h * 5 + kMixAddend;
}

uint32_t hash0to4(const uint8_t* s, uint32_t len) {
  uint32_t b = 0;
  uint32_t c = 9;
  for (uint32_t i = 0; i < len; ++i) {
    // Bytes from 0x80 up are sign-extended, so 0x80 adds 0xFFFFFF80; reading them as unsigned
    // would change those hashes.
    const int8_t v = static_cast<int8_t>(s[i]);   // signed characters
    b = b * c1 + static_cast<uint32_t>(static_cast<int32_t>(v));
    c ^= b;
  }
  return fmix32(mur(b, mur(len, c)));
}

uint32_t hash5to12(const uint8_t* s, uint32_t len) {
  uint32_t a = len, b = len * 5, c = 9, d = b;
  a += fetch32(s);
  b += fetch32(s + len - 4);
  // The offset is 0 for lengths 5 to 7 and 4 for 8 to 12, so the read stays in bounds. The three
  // reads may overlap.
  c += fetch32(s + ((len >> 1) & 4));
  return fmix32(mur(c, mur(b, mur(a, d))));
}

uint32_t hash13to24(const uint8_t* s, uint32_t len) {
  // Length 13 reads from offset 2 here and length 24 from offset 8, so the pointer never falls
  // before the input.
  const uint32_t a = fetch32(s - 4 + (len >> 1));
  const uint32_t b = fetch32(s + 4);
  const uint32_t c = fetch32(s + len - 8);
  const uint32_t d = fetch32(s + (len >> 1));
  const uint32_t e = fetch32(s);
  const uint32_t f = fetch32(s + len - 4);
  const uint32_t h = len;
  return fmix32(mur(f, mur(e, mur(d, mur(c, mur(b, mur(a, h)))))));
}

}  // namespace

// Every step is reversible, so different inputs give different results, and 0 stays 0.
uint32_t fmix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

uint32_t cityHash32(const uint8_t* s, uint32_t len) {
  if (len <= 24) {
    return len <= 12 ? (len <= 4 ? hash0to4(s, len) : hash5to12(s, len)) : hash13to24(s, len);
  }
  uint32_t h = len, g = c1 * len, f = g;
  // The last 20 bytes are mixed in before the loop, which may stop short of them.
  const uint32_t a0 = rotate32(fetch32(s + len - 4) * c1, 17) * c2;
  const uint32_t a1 = rotate32(fetch32(s + len - 8) * c1, 17) * c2;
  const uint32_t a2 = rotate32(fetch32(s + len - 16) * c1, 17) * c2;
  const uint32_t a3 = rotate32(fetch32(s + len - 12) * c1, 17) * c2;
  const uint32_t a4 = rotate32(fetch32(s + len - 20) * c1, 17) * c2;
  h ^= a0;
  h = rotate32(h, 19);
  h = h * 5 + kMixAddend;
  h ^= a2;
  h = rotate32(h, 19);
  h = h * 5 + kMixAddend;
  g ^= a1;
  g = rotate32(g, 19);
  g = g * 5 + kMixAddend;
  g ^= a3;
  g = rotate32(g, 19);
  g = g * 5 + kMixAddend;
  f += a4;
  f = rotate32(f, 19);
  f = f * 5 + kMixAddend;
  // Lengths 25 to 40 give 1 pass and 41 gives 2. The 1 to 20 bytes left over are covered by the
  // tail reads above, and the count is at least 1, as the do-while needs.
  uint32_t iters = (len - 1) / 20;
  do {
    const uint32_t b0 = rotate32(fetch32(s) * c1, 17) * c2;
    const uint32_t b1 = fetch32(s + 4);
    const uint32_t b2 = rotate32(fetch32(s + 8) * c1, 17) * c2;
    const uint32_t b3 = rotate32(fetch32(s + 12) * c1, 17) * c2;
    const uint32_t b4 = fetch32(s + 16);
    h ^= b0;
    h = rotate32(h, 18);
    h = h * 5 + kMixAddend;
    f += b1;
    f = rotate32(f, 19);
    f = f * c1;
    g += b2;
    g = rotate32(g, 18);
    g = g * 5 + kMixAddend;
    h ^= b3 + b1;
    h = rotate32(h, 19);
    h = h * 5 + kMixAddend;
    g ^= b4;
    g = bswap32(g) * 5;
    h += b4 * 5;
    h = bswap32(h);
    f += b0;
    // (f, h, g) <- (g, f, h)
    const uint32_t t = f;
    f = g;
    g = h;
    h = t;
    s += 20;
  } while (--iters != 0);
  g = rotate32(g, 11) * c1;
  g = rotate32(g, 17) * c1;
  f = rotate32(f, 11) * c1;
  f = rotate32(f, 17) * c1;
  h = rotate32(h + g, 19);
  h = h * 5 + kMixAddend;
  h = rotate32(h, 17) * c1;
  h = rotate32(h + f, 19);
  h = h * 5 + kMixAddend;
  h = rotate32(h, 17) * c1;
  return h;
}

uint32_t defaultPasswordHash() {
  return fmix32(cityHash32(reinterpret_cast<const uint8_t*>(kDefaultPassword), 4));
}

// A match with either hash leaves the status as it was.
void checkExternalCalPassword(uint32_t candidate, uint32_t stored, nVQKORAS100::tStatus& status) {
  if (candidate == stored || candidate == defaultPasswordHash()) return;
  VQ_SET_CODE(status, kStatusWrongPassword);
}

}  // namespace vqzorvikkbd
