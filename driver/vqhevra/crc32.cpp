#include "vqhevra/crc32.h"

#include "vqhevra/littleEndian.h"

namespace vqhevra {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Slice 0 is the classic byte table; slice k gives a byte's share of the
// register k zero bytes later. Plain table lookups: the kernel layer saves
// no vector registers.
constexpr int kSlices = 8;
// Lanes of the braided loop, each a chain of 4-byte words, one word of
// every kLanes * 4-byte block: eight chains of lookups run side by side.
constexpr int kLanes = 8;
constexpr int kBlock = kLanes * 4;
struct tCrcTables {
  uint32_t slice[kSlices][256];
  // A byte's share of the register kBlock - 4 + j zero bytes later: what a
  // lane's word carries on to the lane's next word.
  uint32_t braid[4][256];
};

constexpr uint32_t advanceByte(uint32_t r, const uint32_t (&table)[256]) {
  return (r >> 8) ^ table[r & 0xFFu];
}

constexpr tCrcTables makeTables() {
  tCrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1u) ? (r >> 1) ^ kPolynomial : r >> 1;
    t.slice[0][i] = r;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = t.slice[0][i];
    for (int k = 1; k < kBlock; ++k) {
      r = advanceByte(r, t.slice[0]);
      if (k < kSlices) t.slice[k][i] = r;
      if (k >= kBlock - 4) t.braid[k - (kBlock - 4)][i] = r;
    }
  }
  return t;
}

constexpr tCrcTables kTables = makeTables();
static_assert(kTables.slice[0][128] == kPolynomial, "entry 128 is the polynomial");
static_assert(kTables.slice[0][1] == 0x77073096u, "standard table");

inline uint32_t advanceWord4(const uint32_t (*t)[256], uint32_t v) {
  return t[3][v & 0xFFu] ^ t[2][(v >> 8) & 0xFFu] ^ t[1][(v >> 16) & 0xFFu] ^ t[0][v >> 24];
}

inline uint64_t loadLe64(const uint8_t* p) {
  return uint64_t(loadLe32(p)) | uint64_t(loadLe32(p + 4)) << 32;
}

// The register share of 8 bytes v followed by `t`'s distance of zeros;
// byte 0 of v lies furthest from the end.
inline uint32_t advanceWord(const uint32_t (*t)[256], uint64_t v) {
  return t[7][v & 0xFFu] ^ t[6][(v >> 8) & 0xFFu] ^ t[5][(v >> 16) & 0xFFu] ^
         t[4][(v >> 24) & 0xFFu] ^ t[3][(v >> 32) & 0xFFu] ^ t[2][(v >> 40) & 0xFFu] ^
         t[1][(v >> 48) & 0xFFu] ^ t[0][v >> 56];
}

}  // namespace

uint32_t updateCrc32(uint32_t crc, const uint8_t* buffer, uint64_t length) {
  if (buffer == nullptr) return 0xFFFFFFFFu;
  const auto& s = kTables.slice;
  uint32_t r = ~crc;
  if (length >= 2 * kBlock) {
    // Each lane keeps what its words owe the register at its next word, so
    // the lanes' lookups run side by side; the last block settles them in
    // order.
    uint32_t lane[kLanes] = {r};
    uint64_t blocks = length / kBlock - 1;
    length -= (blocks + 1) * kBlock;
    while (blocks-- != 0) {
      for (int k = 0; k < kLanes; ++k) {
        lane[k] = advanceWord4(kTables.braid, lane[k] ^ loadLe32(buffer + 4 * k));
      }
      buffer += kBlock;
    }
    r = 0;
    for (int k = 0; k < kLanes; ++k) r = advanceWord4(s, r ^ lane[k] ^ loadLe32(buffer + 4 * k));
    buffer += kBlock;
  }
  while (length >= 8) {
    r = advanceWord(s, r ^ loadLe64(buffer));
    buffer += 8;
    length -= 8;
  }
  while (length-- != 0) r = (r >> 8) ^ s[0][(r ^ *buffer++) & 0xFFu];
  return ~r;
}

uint32_t computeCrc32(const void* buffer, uint32_t length) {
  return updateCrc32(0, static_cast<const uint8_t*>(buffer), length);
}

}  // namespace vqhevra
