// The synthetic FPGA configuration images: what the build generates into
// the driver and what the simulated programmer expects to receive. Each
// is a configuration packet stream: 0xFF padding, the bus-width pattern
// 0x000000BB 0x11220044, the sync word 0xAA995566, then packets
// (big-endian words) whose contents follow a fixed pseudo-random rule.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

inline constexpr size_t kFpgaImageCount = 3;
inline constexpr size_t kFpgaImageSizes[kFpgaImageCount] = {5884348, 9560444, 9716716};

inline void generateFpgaImage(size_t index, uint8_t* out, size_t size) {
  size_t at = 0;
  auto put = [&](uint8_t b) {
    if (at < size) out[at++] = b;
  };
  auto putWord = [&](uint32_t w) {
    for (int s = 24; s >= 0; s -= 8) put(static_cast<uint8_t>(w >> s));
  };
  for (int i = 0; i < 32; ++i) put(0xFF);
  putWord(0x000000BB);
  putWord(0x11220044);
  putWord(0xFFFFFFFF);
  putWord(0xFFFFFFFF);
  putWord(0xAA995566);
  uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(index + 1);
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return x;
  };
  while (at < size) {
    // A type-1 write of n words to one of 32 registers, then its data.
    const uint32_t n = 1 + (next() >> 22);
    const uint32_t reg = next() >> 27;
    putWord(0x30000000u | reg << 13 | n);
    for (uint32_t i = 0; i < n && at < size; ++i) putWord(next());
  }
}

inline std::vector<uint8_t> fpgaImage(size_t index) {
  std::vector<uint8_t> bytes(kFpgaImageSizes[index]);
  generateFpgaImage(index, bytes.data(), bytes.size());
  return bytes;
}

}  // namespace host
