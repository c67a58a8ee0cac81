// The register holders over the board's generated maps, as the driver
// instantiates them.
#pragma once
#include "source/registers/zorvikRegisterHolders.h"

namespace vqtest {

typedef vqzorvikkbd::ZorvikFpgaRegisters tBoardFpgaRegisters;
typedef vqzorvikkbd::ZorvikCpldRegisters tBoardCpldRegisters;
typedef vqzorvikkbd::ZorvikAdjustmentDacRegisters tBoardAdjustmentDacRegisters;

}  // namespace vqtest

// Instantiated in driverDoubles/ (no RTTI): the holders' interface has no
// type information for a test's own instantiation to refer to.
extern template class vqzorvikkbd::tFpgaRegisters<
    zorvikRegMaps::tZorvikRegMap, zorvikRegMaps::tJesdMgtControlRegMap,
    zorvikRegMaps::tJesdMgtDrpRegMap, zorvikRegMaps::tS25FlashRegMap>;
extern template class vqzorvikkbd::tCpldRegisters<zorvikRegMaps::tAuxInterfaceRegMap,
                                                  zorvikRegMaps::tZorvikAfeCpldRegMap>;
extern template class vqzorvikkbd::tAdjustmentDacRegisters<
    vqzorvikkbd::AD5664MemoryAccessor, vqzorvikkbd::AD5686MemoryAccessor,
    zorvikRegMaps::tAd5664RegMap, zorvikRegMaps::tAd5686RegMap>;
