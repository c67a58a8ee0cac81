// The register object of a generated chip map at a chip register address:
// the sequence tables name registers by address, the maps hold them as
// members. Null when the map has no register there.
#pragma once
#include <stdint.h>

#include "pixki/tRegister.h"

namespace vqzorvikkbd {

template <class tMap>
pix::tRegister<tMap>* chipRegister(tMap& map, uint32_t chipAddress, uint32_t addressShift) {
  const uint32_t offset = chipAddress << addressShift;
  for (uint32_t i = 0; i < tMap::kTable.registerCount; ++i) {
    if (tMap::kTable.registers[i].offset == offset) {
      return reinterpret_cast<pix::tRegister<tMap>*>(reinterpret_cast<char*>(&map) +
                                                      tMap::kTable.registers[i].memberOffset);
    }
  }
  return nullptr;
}

}  // namespace vqzorvikkbd
