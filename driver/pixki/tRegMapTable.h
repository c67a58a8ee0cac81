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
constexpr uint16_t kWholeRegister = 0xFFFF;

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

// An id answered by get/set/read/write (after element reduction). Entries
// are grouped by register address (see tMapTable::elementSlots).
struct tElementEntry {
  uint32_t id;
  uint16_t reg;
  uint16_t field;   // kWholeRegister or an index into the field table
  uint8_t ops;
};

// A register key answered by flush/refresh/getRegisterFormat (after register
// reduction), grouped by register address like the element ids.
struct tKeyEntry {
  uint32_t key;
  uint16_t reg;
  uint16_t layout;  // the layout this side of the register reports
  uint8_t ops;
};

struct tMapTable {
  const tRegisterInfo* registers;
  uint32_t registerCount;
  const tLayoutInfo* layouts;
  const tFieldInfo* fields;
  const tElementEntry* elements;
  uint32_t elementCount;
  const tKeyEntry* keys;
  uint32_t keyCount;
  // Address slot s = address >> slotShift holds elements[elementSlots[s]]
  // up to elements[elementSlots[s + 1]] (and the same for keys): lookups
  // cost one index and a scan of a handful of entries.
  const uint16_t* elementSlots;
  const uint16_t* keySlots;
  uint32_t slotShift;
  uint32_t slotCount;
  const char* statusFile;
  const char* version;
  const char* oldestCompatibleVersion;
  uint8_t startDirty;
};

// The range of a table that an address's slot holds; empty when the
// address lies between slots or past the last.
inline bool addressSlot(const tMapTable& table, uint32_t id, uint32_t& slot) {
  const uint32_t address = id & 0x00FFFFFFu;
  slot = address >> table.slotShift;
  return (address & ((1u << table.slotShift) - 1)) == 0 && slot < table.slotCount;
}

inline const tElementEntry* findElement(const tMapTable& table, uint32_t id) {
  uint32_t slot;
  if (!addressSlot(table, id, slot)) return nullptr;
  const uint32_t end = table.elementSlots[slot + 1];
  for (uint32_t i = table.elementSlots[slot]; i < end; ++i) {
    if (table.elements[i].id == id) return &table.elements[i];
  }
  return nullptr;
}

inline const tKeyEntry* findKey(const tMapTable& table, uint32_t key) {
  uint32_t slot;
  if (!addressSlot(table, key, slot)) return nullptr;
  const uint32_t end = table.keySlots[slot + 1];
  for (uint32_t i = table.keySlots[slot]; i < end; ++i) {
    if (table.keys[i].key == key) return &table.keys[i];
  }
  return nullptr;
}

// A one-bit field takes 1 for any non-zero value; wider fields keep the low
// bits that fit.
inline uint64_t insertField(uint64_t shadow, uint64_t mask, uint32_t lsb, bool oneBit,
                            uint64_t value) {
  if (oneBit) return value != 0 ? (shadow | mask) : (shadow & ~mask);
  return (shadow & ~mask) | ((value << lsb) & mask);
}

}  // namespace pix
