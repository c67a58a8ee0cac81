#include "vqhevra/crc32.h"

#include "vqhevra/littleEndian.h"

namespace vqhevra {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Slice 0 is the classic byte table; slice k advances a byte by k more
// zero bytes, so sixteen bytes fold in one step (two eight-byte halves
// whose lookups run side by side). Plain table lookups: the kernel layer
// saves no vector registers.
constexpr int kSlices = 16;
struct tCrcTables {
  uint32_t slice[kSlices][256];
};

constexpr tCrcTables makeTables() {
  tCrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1u) ? (r >> 1) ^ kPolynomial : r >> 1;
    t.slice[0][i] = r;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (int k = 1; k < kSlices; ++k) {
      const uint32_t prev = t.slice[k - 1][i];
      t.slice[k][i] = (prev >> 8) ^ t.slice[0][prev & 0xFFu];
    }
  }
  return t;
}

constexpr tCrcTables kTables = makeTables();
static_assert(kTables.slice[0][128] == kPolynomial, "entry 128 is the polynomial");
static_assert(kTables.slice[0][1] == 0x77073096u, "standard table");

}  // namespace

uint32_t updateCrc32(uint32_t crc, const uint8_t* buffer, uint64_t length) {
  if (buffer == nullptr) return 0xFFFFFFFFu;
  const auto& s = kTables.slice;
  uint32_t r = ~crc;
  while (length >= 16) {
    const uint32_t w0 = loadLe32(buffer) ^ r;
    const uint32_t w1 = loadLe32(buffer + 4);
    const uint32_t w2 = loadLe32(buffer + 8);
    const uint32_t w3 = loadLe32(buffer + 12);
    r = s[15][w0 & 0xFFu] ^ s[14][(w0 >> 8) & 0xFFu] ^ s[13][(w0 >> 16) & 0xFFu] ^
        s[12][w0 >> 24] ^ s[11][w1 & 0xFFu] ^ s[10][(w1 >> 8) & 0xFFu] ^
        s[9][(w1 >> 16) & 0xFFu] ^ s[8][w1 >> 24] ^ s[7][w2 & 0xFFu] ^ s[6][(w2 >> 8) & 0xFFu] ^
        s[5][(w2 >> 16) & 0xFFu] ^ s[4][w2 >> 24] ^ s[3][w3 & 0xFFu] ^ s[2][(w3 >> 8) & 0xFFu] ^
        s[1][(w3 >> 16) & 0xFFu] ^ s[0][w3 >> 24];
    buffer += 16;
    length -= 16;
  }
  while (length >= 8) {
    const uint32_t lo = loadLe32(buffer) ^ r;
    const uint32_t hi = loadLe32(buffer + 4);
    r = s[7][lo & 0xFFu] ^ s[6][(lo >> 8) & 0xFFu] ^ s[5][(lo >> 16) & 0xFFu] ^ s[4][lo >> 24] ^
        s[3][hi & 0xFFu] ^ s[2][(hi >> 8) & 0xFFu] ^ s[1][(hi >> 16) & 0xFFu] ^ s[0][hi >> 24];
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
