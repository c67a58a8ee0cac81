// Field identifiers: bit 31 whole register, bit 30 read side, bits 24-29 the
// lowest bit number with its six bits reversed, bits 0-23 the register
// address as the map numbers it.
#pragma once
#include <stdint.h>

namespace pix {

typedef uint32_t FieldId;

constexpr uint32_t kFieldIdWhole = 0x80000000u;
constexpr uint32_t kFieldIdReadSide = 0x40000000u;
constexpr uint32_t kFieldIdLsbMask = 0x3F000000u;
constexpr uint32_t kFieldIdAddressMask = 0x00FFFFFFu;

// Swap the 3-bit halves, then the outer bits of each half: no loop, no
// table, as the by-id lookups decode every id with it.
constexpr uint32_t reverse6(uint32_t value) {
  const uint32_t halves = ((value & 0x7u) << 3) | ((value >> 3) & 0x7u);
  return ((halves & 0x9u) << 2) | (halves & 0x12u) | ((halves >> 2) & 0x9u);
}

constexpr FieldId makeFieldId(uint32_t address, uint32_t lsb, bool readOnlyRegister) {
  return (readOnlyRegister ? kFieldIdReadSide : 0u) | (reverse6(lsb & 0x3F) << 24) |
         (address & kFieldIdAddressMask);
}

constexpr FieldId makeWholeId(uint32_t address, bool readSide) {
  return kFieldIdWhole | (readSide ? kFieldIdReadSide : 0u) | (address & kFieldIdAddressMask);
}

constexpr uint32_t fieldIdLsb(FieldId id) { return reverse6((id >> 24) & 0x3F); }
constexpr uint32_t fieldIdAddress(FieldId id) { return id & kFieldIdAddressMask; }

// get/set/read/write: a whole-register id ignores bits 24-29; a field id is
// taken as it is.
constexpr uint32_t elementKey(FieldId id) {
  return (id & kFieldIdWhole) ? (id & 0xC0FFFFFFu) : id;
}

// flush/refresh/getRegisterFormat: the register, bit 30 choosing its side.
constexpr uint32_t registerKey(FieldId id) { return (id & 0x40FFFFFFu) | kFieldIdWhole; }

static_assert(reverse6(0x01) == 0x20 && reverse6(0x06) == 0x18 && reverse6(0x3E) == 0x1F);
static_assert(makeFieldId(0x10, 12, false) == 0x0C000010u);
static_assert(makeFieldId(0x1C, 29, false) == 0x2E00001Cu);
static_assert(makeFieldId(0x2C, 2, true) == 0x5000002Cu);

}  // namespace pix
