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
  uint32_t offset;        // register address in the map's numbering
  uint32_t reset;
  uint32_t selfClear;     // write-layout bits the hardware clears itself
  uint32_t memberOffset;  // byte offset of the register object in the map
  uint16_t writeLayout;   // kNoLayout when none
  uint16_t readLayout;
  uint8_t access;
};

// An id answered by get/set/read/write (after element reduction); sorted.
struct tElementEntry {
  uint32_t id;
  uint16_t reg;
  uint16_t field;   // kWholeRegister or an index into the field table
  uint8_t ops;
};

// A register key answered by flush/refresh/getRegisterFormat (after register
// reduction); sorted.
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
  const char* statusFile;
  const char* version;
  const char* oldestCompatibleVersion;
  uint8_t startDirty;
};

// Binary search over a sorted constant table; null when absent.
template <class tEntry, uint32_t tEntry::*kKey>
inline const tEntry* findSorted(const tEntry* table, uint32_t count, uint32_t key) {
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const uint32_t probe = table[mid].*kKey;
    if (probe == key) return &table[mid];
    if (probe < key) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return nullptr;
}

inline const tElementEntry* findElement(const tMapTable& table, uint32_t id) {
  return findSorted<tElementEntry, &tElementEntry::id>(table.elements, table.elementCount, id);
}

inline const tKeyEntry* findKey(const tMapTable& table, uint32_t key) {
  return findSorted<tKeyEntry, &tKeyEntry::key>(table.keys, table.keyCount, key);
}

// A one-bit field takes 1 for any non-zero value; wider fields keep the low
// bits that fit.
inline uint64_t insertField(uint64_t shadow, uint64_t mask, uint32_t lsb, bool oneBit,
                            uint64_t value) {
  if (oneBit) return value != 0 ? (shadow | mask) : (shadow & ~mask);
  return (shadow & ~mask) | ((value << lsb) & mask);
}

}  // namespace pix
