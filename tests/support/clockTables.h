// What the clock chip and the converter must receive, written down by hand
// (bytes as the chip sees them), so the tests do not take them from the
// driver's own tables.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "host/spiChip.h"

namespace clocktest {

typedef std::vector<std::pair<uint32_t, uint32_t>> Writes;   // (register, value)

// The full load's flush on a fresh map, in address order (clocking option
// set: 0x137 = 0x71; option 0: 0x11).
inline Writes lmkLoadFlush(uint32_t clockingOption) {
  const uint8_t pairs[7][8] = {
      {0x18, 0x33, 0x55, 0x00, 0x36, 0x00, 0x70, 0x11},
      {0x18, 0x55, 0x55, 0x00, 0x34, 0x00, 0xF3, 0x01},
      {0x18, 0xAA, 0x55, 0x00, 0x34, 0x00, 0xF8, 0x00},
      {0x18, 0x55, 0x55, 0x00, 0x34, 0x00, 0xF8, 0x00},
      {0x18, 0x55, 0x55, 0x00, 0x34, 0x00, 0xF0, 0x01},
      {0x18, 0x55, 0x55, 0x00, 0x34, 0x00, 0xF0, 0x00},
      {0x03, 0x55, 0x55, 0x01, 0x29, 0x00, 0x70, 0x71},
  };
  const uint8_t others[] = {
      // 0x138 to 0x16E
      0x00, 0x02, 0x00, 0x60, 0x00, 0x14, 0x00, 0x00, 0x80, 0x00, 0x00, 0x12, 0x00, 0x7F, 0x02,
      0x0F, 0x03, 0x03, 0x02, 0x14, 0x00, 0x00, 0x00, 0x7F, 0x42, 0x00, 0x01, 0x00, 0x0A, 0x00,
      0x0A, 0x00, 0x0A, 0x00, 0x0A, 0xE4, 0x14, 0x00, 0x00, 0x03, 0x00, 0x01, 0xC4, 0x00, 0x00,
      0x04, 0x00, 0x00, 0x04, 0x59, 0x20, 0x00, 0x00, 0x00, 0x13,
  };
  Writes out = {{0x000, 0x00}, {0x002, 0x00}};
  for (uint32_t p = 0; p < 7; ++p) {
    for (uint32_t i = 0; i < 8; ++i) out.push_back({0x100 + 8 * p + i, pairs[p][i]});
  }
  if (clockingOption == 0) out.back().second = 0x11;
  for (uint32_t i = 0; i < sizeof others; ++i) out.push_back({0x138 + i, others[i]});
  const Writes tail = {{0x171, 0x0A}, {0x172, 0x00}, {0x173, 0x00}, {0x174, 0x00},
                       {0x17C, 0x15}, {0x17D, 0x33}, {0x182, 0x00}, {0x183, 0x00},
                       {0x185, 0x00}, {0x188, 0x00}};
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// 0x149 holds its reset value 0x42 with bit 6 cleared.
inline const Writes kLmkReset = {{0x000, 0x80}, {0x149, 0x02}};
inline const Writes kLmkFixedAfterLoad = {{0x171, 0xAA}, {0x172, 0x02}};
inline const Writes kSyncAfterLoad = {{0x143, 0xD2}, {0x144, 0x00}, {0x143, 0xD1}, {0x139, 0x01},
                                      {0x143, 0xF1}, {0x143, 0xD1}, {0x144, 0xFF}};
inline const Writes kSysref = {{0x144, 0xFF}, {0x143, 0x51}, {0x143, 0x52},
                               {0x139, 0x02}, {0x143, 0x72}, {0x143, 0x52}};

// Per-mode writes from the loaded state, clocking option set.
inline const Writes kMode1FromLoaded = {{0x11E, 0xF0}, {0x13F, 0x09}, {0x140, 0x00},
                                        {0x147, 0x1B}, {0x154, 0x01}, {0x156, 0x03},
                                        {0x158, 0x01}, {0x15A, 0x03}, {0x15B, 0xC4},
                                        {0x15F, 0x0B}};
// Then mode 2, then mode 0 again.
inline const Writes kMode2FromMode1 = {{0x118, 0x03}, {0x147, 0x0E}, {0x156, 0x01}, {0x15A, 0x50}};
inline const Writes kMode0FromMode2 = {{0x118, 0x18}, {0x11E, 0xF8}, {0x13F, 0x00},
                                       {0x140, 0x80}, {0x147, 0x0F}, {0x154, 0x0A},
                                       {0x156, 0x0A}, {0x158, 0x0A}, {0x15A, 0x0A},
                                       {0x15B, 0xE4}, {0x15F, 0x03}};

// The receiver configuration from reset shadows: 36 writes (config number,
// value); the config108 read falls between the 31st and the 32nd.
inline const Writes kReceiverWrites = {
    {26, 0x0026}, {49, 0x1000}, {59, 0x0800}, {60, 0x0228}, {61, 0x0088}, {62, 0x0108},
    {70, 0x1882}, {71, 0x010A}, {95, 0x3210}, {96, 0x7654}, {74, 0x0F1E}, {37, 0x2000},
    {36, 0x0010}, {0, 0x0018},  {4, 0xF0F0},  {5, 0xEFF7},  {62, 0xE108}, {6, 0xF0F0},
    {34, 0x1B5B}, {34, 0x1B7B}, {34, 0x1B7F}, {34, 0x1B7C}, {3, 0xF300},  {75, 0x1200},
    {76, 0x1F03}, {77, 0x0100}, {78, 0x0F4F}, {81, 0x00FF}, {92, 0x0001}, {97, 0x0001},
    {108, 0x0000}, {74, 0x0F01}, {27, 0x8000}, {31, 0x1142}, {31, 0x1140}, {3, 0xF301},
};

// AD5686 write-and-update words: 0x300000 | one-hot DAC mask << 16 | code.
inline uint32_t adjustWord(uint32_t dacIndex, uint32_t code) {
  return 0x300000u | ((1u << dacIndex) << 16) | code;
}

struct TransferLogBuilder {
  std::vector<host::SpiTransfer> log;
  void writes(uint32_t cs, const Writes& w) {
    for (const auto& [a, v] : w) log.push_back({cs, true, a, v, false});
  }
  void write(uint32_t cs, uint32_t a, uint32_t v) { log.push_back({cs, true, a, v, false}); }
  void read(uint32_t cs, uint32_t a, uint32_t v) { log.push_back({cs, false, a, v, false}); }
};

// The transfers of the clock tree's, converter's, link's and front end's
// bring-up, step by step.
inline std::vector<host::SpiTransfer> expectedClockTreeBringUp() {
  TransferLogBuilder b;
  // Clocking: reset, identity (0x005 first), reference code 0 (BAR0 only),
  // then the full load: reset again, the identity registers, the flush, the
  // fixed registers.
  b.writes(1, kLmkReset);
  b.read(1, 0x005, 0x5B);
  b.read(1, 0x004, 0xD0);
  b.writes(1, kLmkReset);
  const std::pair<uint32_t, uint32_t> ids[] = {{0x003, 0x06}, {0x004, 0xD0}, {0x005, 0x5B},
                                               {0x006, 0x20}, {0x00C, 0x51}, {0x00D, 0x04}};
  for (const auto& [a, v] : ids) b.read(1, a, v);
  b.writes(1, lmkLoadFlush(1));
  b.writes(1, kLmkFixedAfterLoad);
  // The forced first commit in mode 0: the reference-adjust DAC (B) at
  // 0x8000, no per-mode register, the divider sync; no converter yet.
  b.write(2, 0, adjustWord(1, 0x8000));
  b.writes(1, kSyncAfterLoad);
  // Converter: the reset bit, config127 twice, the identity read, the main
  // adjustment DAC (A) at 0.
  b.write(0, 2, 0x2003);
  for (int i = 0; i < 3; ++i) b.read(0, 127, 0x0009);
  b.write(2, 0, adjustWord(0, 0));
  // Link: converter reset, the receiver sequence with its alarm read, the
  // SYSREF pulse, the alarm clear and check.
  b.write(0, 2, 0x2003);
  for (int i = 0; i < 2; ++i) b.read(0, 127, 0x0009);
  for (size_t i = 0; i < kReceiverWrites.size(); ++i) {
    b.write(0, kReceiverWrites[i].first, kReceiverWrites[i].second);
    if (i == 30) b.read(0, 108, 0);
  }
  b.writes(1, kSysref);
  for (uint32_t c : {100u, 101u, 102u, 103u, 108u, 109u}) b.write(0, c, 0);
  for (uint32_t c : {100u, 101u, 102u, 103u, 108u, 109u}) b.read(0, c, 0);
  // Front end, channel 0 on offset DAC C and path D, channel 1 on DAC D and
  // path A: mute (mid-scale, path off), register, unmute, offset code.
  b.write(2, 0, adjustWord(2, 0x8000));
  b.write(0, 34, 0x1B7F);
  b.write(0, 34, 0x1B7C);
  b.write(2, 0, adjustWord(2, 0x8000));
  b.write(2, 0, adjustWord(3, 0x8000));
  b.write(0, 34, 0x1BFC);
  b.write(0, 34, 0x1B7C);
  b.write(2, 0, adjustWord(3, 0x8000));
  return b.log;
}

}  // namespace clocktest
