// The flash controller's registers that the calibration store's flash
// driver works on, in the order the board primitives hand them over.
#pragma once
#include "source/nonvolatileMemory/flashRegisters/S25FlashRegMap.h"

namespace vqzorvikkbd {

struct S25FlashRegisterSet {
  zorvikRegMaps::tS25FlashRegister* address;         // 0x00
  zorvikRegMaps::tS25FlashRegister* readData;        // 0x08
  zorvikRegMaps::tS25FlashRegister* writeData;       // 0x04
  zorvikRegMaps::tS25FlashRegister* capability;      // 0x0C
  zorvikRegMaps::tS25FlashRegister* controlStatus;   // 0x10
};

// The set on a map's register objects.
inline S25FlashRegisterSet makeS25FlashRegisterSet(zorvikRegMaps::tS25FlashRegMap& map) {
  return S25FlashRegisterSet{&map.address, &map.readData, &map.writeData, &map.capability,
                             &map.controlStatus};
}

}  // namespace vqzorvikkbd
