// The LMK04828's registers as its register tables and field tables list
// them: chip address, reset value, write and read layouts, self-clearing
// bits. Written from those tables, not from the map's data file.
#pragma once
#include <algorithm>

#include "chipFieldTable.h"

namespace lmk04828test {

// Returns a reference to a function-local static, built on the first call and valid until the
// program ends, so callers may keep it. C++ guarantees that the initialisation runs once, even
// with several threads. Being inline, the function shares one table among the sources that include
// this header.
inline const vqtest::ChipTable& lmk04828Table() {
  static const vqtest::ChipTable table = [] {
    // Rows hold address, reset value, write layout, read layout and the mask of self-clearing
    // bits; nullptr means no fields on that side. Address 0x000 shows them together: bits 4 and 7
    // can be written, bit 4 can be read back, and mask 0x80 marks bit 7 as clearing itself.
    vqtest::ChipTable t;
    // Every register outside the clock-output pairs.
    t.registers = {
        {0x000, 0x00, "4, 7", "4", 0x80},
        {0x002, 0x00, "0", nullptr, 0},
        {0x003, 0x06, nullptr, "7:0", 0},
        {0x004, 0xD0, nullptr, "7:0", 0},
        {0x005, 0x5B, nullptr, "7:0", 0},
        {0x006, 0x20, nullptr, "7:0", 0},
        {0x00C, 0x51, nullptr, "7:0", 0},
        {0x00D, 0x04, nullptr, "7:0", 0},
        {0x138, 0x04, "3:0, 4, 6:5", nullptr, 0},
        {0x139, 0x00, "1:0, 2", nullptr, 0},
        {0x13A, 0x0C, "4:0", nullptr, 0},
        {0x13B, 0x00, "7:0", nullptr, 0},
        {0x13C, 0x00, "4:0", nullptr, 0},
        {0x13D, 0x08, "7:0", nullptr, 0},
        {0x13E, 0x03, "1:0", nullptr, 0},
        {0x13F, 0x00, "0, 2:1, 3, 4", nullptr, 0},
        {0x140, 0x07, "0, 1, 2, 3, 4, 5, 6, 7", nullptr, 0},
        {0x141, 0x00, "0, 1, 2, 3, 4, 5, 6, 7", nullptr, 0},
        {0x142, 0x00, "3:0", "", 0x0F},
        {0x143, 0x91, "1:0, 2, 3, 4, 5, 6, 7", nullptr, 0},
        {0x144, 0x00, "0, 1, 2, 3, 4, 5, 6, 7", nullptr, 0},
        {0x145, 0x00, "7:0", nullptr, 0},
        {0x146, 0x18, "0, 1, 2, 3, 4, 5", nullptr, 0},
        {0x147, 0x3A, "1:0, 3:2, 6:4, 7", nullptr, 0},
        {0x148, 0x02, "2:0, 5:3", nullptr, 0},
        {0x149, 0x42, "2:0, 5:3, 6", nullptr, 0},
        {0x14A, 0x02, "2:0, 5:3", nullptr, 0},
        {0x14B, 0x16, "1:0, 2, 3, 4, 5, 7:6", nullptr, 0},
        {0x14C, 0x00, "7:0", nullptr, 0},
        {0x14D, 0x00, "5:0", nullptr, 0},
        {0x14E, 0x00, "5:0, 7:6", nullptr, 0},
        {0x14F, 0x7F, "7:0", nullptr, 0},
        {0x150, 0x03, "0, 1, 2, 3, 4, 6", nullptr, 0},
        {0x151, 0x02, "5:0", nullptr, 0},
        {0x152, 0x00, "7:0", nullptr, 0},
        {0x153, 0x00, "5:0", nullptr, 0},
        {0x154, 0x78, "7:0", nullptr, 0},
        {0x155, 0x00, "5:0", nullptr, 0},
        {0x156, 0x96, "7:0", nullptr, 0},
        {0x157, 0x00, "5:0", nullptr, 0},
        {0x158, 0x96, "7:0", nullptr, 0},
        {0x159, 0x00, "5:0", nullptr, 0},
        {0x15A, 0x78, "7:0", nullptr, 0},
        {0x15B, 0x94, "3:0, 4, 5, 7:6", nullptr, 0},
        {0x15C, 0x20, "5:0", nullptr, 0},
        {0x15D, 0x00, "7:0", nullptr, 0},
        {0x15E, 0x00, "2:0, 5:3", nullptr, 0},
        {0x15F, 0x0E, "2:0, 7:3", nullptr, 0},
        {0x160, 0x00, "3:0", nullptr, 0},
        {0x161, 0x00, "7:0", nullptr, 0},
        {0x162, 0x41, "0, 1, 4:2, 7:5", nullptr, 0},
        {0x163, 0x00, "1:0", nullptr, 0},
        {0x164, 0x00, "7:0", nullptr, 0},
        {0x165, 0x0C, "7:0", nullptr, 0},
        {0x166, 0x00, "1:0, 2", nullptr, 0},
        {0x167, 0x00, "7:0", nullptr, 0},
        {0x168, 0x0C, "7:0", nullptr, 0},
        {0x169, 0x59, "0, 1, 2, 4:3, 6:5", nullptr, 0},
        {0x16A, 0x20, "5:0, 6", nullptr, 0},
        {0x16B, 0x00, "7:0", nullptr, 0},
        {0x16C, 0x00, "2:0, 5:3", nullptr, 0},
        {0x16D, 0x00, "2:0, 7:4", nullptr, 0},
        {0x16E, 0x0E, "2:0, 7:3", nullptr, 0},
        {0x171, 0x0A, "7:0", nullptr, 0},
        {0x172, 0x00, "7:0", nullptr, 0},
        {0x173, 0x00, "5, 6", nullptr, 0},
        {0x174, 0x00, "4:0", nullptr, 0},
        {0x17C, 0x15, "31:0", nullptr, 0},
        {0x17D, 0x33, "31:0", nullptr, 0},
        {0x182, 0x00, "0, 1, 2", nullptr, 0},
        {0x183, 0x00, "0, 1, 2", nullptr, 0},
        {0x184, 0x80, nullptr, "0, 1, 3, 4, 5, 7:6", 0},
        {0x185, 0x00, "7:6", nullptr, 0},
        {0x188, 0x00, "4", nullptr, 0},
    };
    // The seven clock-output pairs: pair p at 0x100 + 8p to 0x107 + 8p, the
    // same layout at each position, resets per pair.
    struct PairPosition {
      // Offset inside the pair's block of eight addresses, 0 to 7.
      uint32_t position;
      const char* write;
      // Indexed by pair number, so its length must match the pair loop below. An initialiser with
      // fewer values would compile and leave the rest at 0, which reads as a genuine reset value.
      uint32_t resets[7];
    };
    // The resets differ between pairs at positions 0, 6 and 7. At position 6, 0x79 has bits 0 and
    // 3 to 6 set, while 0x71 for pairs 2 to 5 has bit 3 clear.
    const PairPosition positions[] = {
        {0, "4:0, 5, 6", {0x02, 0x04, 0x08, 0x08, 0x08, 0x08, 0x02}},
        {1, "3:0, 7:4", {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
        {2, "3:0, 7:4", {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
        {3, "1:0, 2, 7:3", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {4, "0, 4:1, 5, 6", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {5, "3:0, 4", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {6, "0, 2:1, 3, 4, 5, 6, 7", {0x79, 0x79, 0x71, 0x71, 0x71, 0x71, 0x79}},
        {7, "2:0, 3, 6:4, 7", {0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00}},
    };
    // Seven pairs of eight registers fill 0x100 to 0x137, ending just below 0x138 in the list
    // above, so no address occurs twice. Pair 2, position 6 gives 0x100 + 16 + 6 = 0x116 with
    // reset 0x71.
    for (uint32_t p = 0; p < 7; ++p) {
      for (const PairPosition& pos : positions) {
        // Pair registers have a write layout alone and no self-clearing bits, hence the fixed
        // nullptr and 0.
        t.registers.push_back({0x100 + 8 * p + pos.position, pos.resets[p], pos.write, nullptr, 0});
      }
    }
    // The pairs were appended behind 0x188 but belong between 0x00D and 0x138, so the table is put
    // into address order here. std::sort does not keep equal elements in order, which is harmless
    // as long as addresses stay unique.
    std::sort(t.registers.begin(), t.registers.end(),
              [](const vqtest::ChipRegister& a, const vqtest::ChipRegister& b) {
                return a.address < b.address;
              });
    return t;
  }();
  return table;
}

}  // namespace lmk04828test
