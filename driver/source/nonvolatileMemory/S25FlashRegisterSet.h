// The flash controller's registers that the calibration store's flash
// driver works on, in the order the board primitives hand them over.
#pragma once
#include "zorvikRegMaps/S25FlashRegMap.h"

namespace vqzorvikkbd {

struct S25FlashRegisterSet {
  typedef zorvikRegMaps::tS25FlashRegMap tMap;
  tMap::tPlainRegister* address;               // 0x00
  tMap::tPlainRegister* readData;              // 0x08
  tMap::tPlainRegister* writeData;             // 0x04
  tMap::tPlainRegister* capability;            // 0x0C
  tMap::tS25ControlStatusReg* controlStatus;   // 0x10
};

// The set on a map's register objects.
inline S25FlashRegisterSet makeS25FlashRegisterSet(zorvikRegMaps::tS25FlashRegMap& map) {
  return S25FlashRegisterSet{&map.address, &map.readData, &map.writeData, &map.capability,
                             &map.controlStatus};
}

}  // namespace vqzorvikkbd
