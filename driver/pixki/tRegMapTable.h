// Constant tables that describe one generated register map. The generator
// emits one set per map; the engine (tRegMapEngine.h) reads nothing else.
#pragma once
#include <stdint.h>

#include "pixki/DynamicAccessInterfaceBase.h"

namespace pix {

enum tAccess : uint8_t {
  kAccessReadOnly = 0,
  kAccessWriteOnly = 1,
  kAccessReadWrite = 2,   // one layout for both directions
  kAccessSplit = 3,       // a write layout and a different read layout
};

constexpr bool hasWriteSide(uint8_t access) { return access != kAccessReadOnly; }
constexpr bool hasReadSide(uint8_t access) { return access != kAccessWriteOnly; }

// Operations an id is accepted by.
enum : uint8_t {
  kOpGet = 0x01,
  kOpSet = 0x02,       // set and write
  kOpRead = 0x04,
  kOpFlush = 0x08,
  kOpRefresh = 0x10,
};

constexpr uint16_t kNoLayout = 0xFFFF;

struct tFieldInfo {
  uint64_t mask;   // in register position
  uint8_t lsb;
  uint8_t width;
  uint8_t type;    // FieldType
};

struct tLayoutInfo {
  uint16_t firstField;
  uint16_t fieldCount;
};

struct tRegisterInfo {
  uint64_t reset;
  uint64_t selfClear;     // write-layout bits the hardware clears itself
  uint32_t offset;        // register address in the map's numbering
  uint32_t memberOffset;  // byte offset of the register object in the map
  uint16_t writeLayout;   // kNoLayout when none
  uint16_t readLayout;
  uint8_t access;
  uint8_t width;          // 32 or 64 bits
};

// The element operations, as indices into tIdGroup::acceptedLsbs.
enum tElementOp : uint32_t {
  kElementGet = 0,
  kElementSet = 1,   // set and write
  kElementRead = 2,
};

// The ids of one register address that share bits 31 and 30: its field ids
// (bit 31 clear) or its whole-register id (bit 31 set), with bit 30 clear
// or set. A group names one register. An id is accepted when the bit of
// its lsb is set in the operation's mask (the whole-register id counts as
// lsb 0), and the field runs from that lsb up to the next end bit, so
// resolving an id walks nothing.
struct alignas(64) tIdGroup {
  uint64_t acceptedLsbs[3];  // per tElementOp
  uint64_t fieldEnds;        // msb of every field (of the whole register in a whole group)
  uint64_t oneIfNonZero;     // one-bit fields that take 1 for any non-zero value
  uint32_t memberOffset;     // byte offset of the register object in the map
  uint16_t reg;              // index into tMapTable::registers
  uint16_t layout;           // what getRegisterFormat reports; kNoLayout when none
  uint8_t registerOps;       // kOpFlush | kOpRefresh taken by the register key
};

struct tMapTable {
  const tRegisterInfo* registers;
  uint32_t registerCount;
  const tLayoutInfo* layouts;
  const tFieldInfo* fields;
  // Four groups per register address, in the order of id bits 31-30;
  // groups[0..3] accept nothing. slotGroups[address >> tMap::kSlotShift]
  // (tMap::kSlotCount entries) is the first group of an address.
  const tIdGroup* groups;
  uint32_t groupCount;
  const uint16_t* slotGroups;
  const char* statusFile;
  const char* version;
  const char* oldestCompatibleVersion;
  uint8_t startDirty;
};

// An id's lsb by its top byte: bits 24-29 reversed for a field id, 0 for a
// whole-register id (whose bits 24-29 mean nothing). One table for every map
// (tRegMapTable.cpp).
struct tLsbOfTopByte {
  uint8_t lsb[256];
};
extern const tLsbOfTopByte kLsbOfTopByte;

// The group an id names; one that accepts nothing for an address between
// slots or past the last. Shift and count are the map's constants, so this
// folds to a rotate, a compare and two loads.
inline const tIdGroup& idGroup(const tMapTable& table, uint32_t id, uint32_t slotShift,
                               uint32_t slotCount) {
  const uint32_t address = id & 0x00FFFFFFu;
  // The bits below the slot rotate to the top: a misaligned address fails
  // the same bound as one past the last slot.
  const uint32_t slot =
      slotShift == 0 ? address : (address >> slotShift) | (address << ((32 - slotShift) & 31));
  const uint32_t first = slot < slotCount ? table.slotGroups[slot] : 0;
  // Bits 31-30 pick the group: the top byte's two high bits are the kind
  // times the group's size, shared with the lsb lookup's top byte.
  static_assert(sizeof(tIdGroup) == 64);
  return *reinterpret_cast<const tIdGroup*>(reinterpret_cast<const char*>(table.groups) +
                                            first * sizeof(tIdGroup) + ((id >> 24) & 0xC0u));
}

// What an element id names for one operation.
struct tElementRef {
  const tIdGroup* group;
  uint64_t mask;   // in register position
  uint64_t widthMask;   // the same from bit 0
  uint32_t lsb;
  bool oneIfNonZero;
  uint64_t oneIfNonZeroBits;  // bit 0 is oneIfNonZero, the rest undefined
  bool accepted;
};

// No branch on the kind of id: ids come in any order, and a mispredicted
// branch would cost more than the whole lookup.
inline tElementRef resolveElement(const tIdGroup& g, uint32_t id, tElementOp op) {
  const uint32_t lsb = kLsbOfTopByte.lsb[id >> 24];
  const uint64_t ends = g.fieldEnds >> lsb;
  tElementRef ref;
  ref.group = &g;
  ref.lsb = lsb;
  // Every bit up to the field's end: the field's width in ones.
  ref.widthMask = ends ^ (ends - 1);
  ref.mask = ref.widthMask << lsb;
  ref.oneIfNonZero = ((g.oneIfNonZero >> lsb) & 1) != 0;
  ref.oneIfNonZeroBits = g.oneIfNonZero >> lsb;
  ref.accepted = ((g.acceptedLsbs[op] >> lsb) & 1) != 0;
  return ref;
}

// A one-bit field takes 1 for any non-zero value unless it is marked to
// take bit 0 of the value; every other field keeps the low bits that fit.
inline uint64_t insertField(uint64_t shadow, uint64_t mask, uint32_t lsb, bool oneIfNonZero,
                            uint64_t value) {
  // Without a branch (by id, fields of both kinds come in any order): a
  // one-bit field keeps only bit 0, which is then 1 for any non-zero value.
  const uint64_t taken = value | (uint64_t{value != 0} & uint64_t{oneIfNonZero});
  return (shadow & ~mask) | ((taken << lsb) & mask);
}

}  // namespace pix
