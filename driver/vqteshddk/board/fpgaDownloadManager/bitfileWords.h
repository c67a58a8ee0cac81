// How image bytes reach the controller's data register: every byte's bits
// reversed, four bytes packed little-endian into one word.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFpgaDownloadManager {

struct tBitReversalTable {
  uint8_t byte[256];
  constexpr tBitReversalTable() : byte() {
    for (unsigned v = 0; v < 256; ++v) {
      unsigned r = 0;
      for (unsigned b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
      byte[v] = static_cast<uint8_t>(r);
    }
  }
};
constexpr tBitReversalTable kBitReversal{};

inline uint8_t reverseBits(uint8_t v) { return kBitReversal.byte[v]; }

// The table applied to the four bytes of a word at once (the same result,
// without four lookups per word).
inline uint32_t reverseBitsPerByte(uint32_t x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  return ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
}

// An image the controller can take: its size goes into a 32-bit register,
// and a programming of 0 bytes never ends.
inline bool isProgrammableSize(uint64_t size) { return size != 0 && size <= 0xFFFFFFFFull; }

// The data word of the 4-byte group at p.
inline uint32_t programmingWord(const uint8_t* p) {
  const uint32_t packed = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return reverseBitsPerByte(packed);
}

}  // namespace nFpgaDownloadManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
