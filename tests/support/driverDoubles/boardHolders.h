// The register holders over the board's generated maps, instantiated here,
// built like the driver (no RTTI), for the tests that put them on the
// simulated BAR0 and SPI bus.
#pragma once
#include "source/registers/ad5664/AD5664MemoryAccessor.h"
#include "source/registers/ad5686/AD5686MemoryAccessor.h"
#include "source/registers/registerHolders.h"
#include "zorvikRegMaps/Ad5664RegMap.h"
#include "zorvikRegMaps/Ad5686RegMap.h"
#include "zorvikRegMaps/AuxInterfaceRegMap.h"
#include "zorvikRegMaps/JesdMgtControlRegMap.h"
#include "zorvikRegMaps/JesdMgtDrpRegMap.h"
#include "zorvikRegMaps/S25FlashRegMap.h"
#include "zorvikRegMaps/ZorvikAfeCpldRegMap.h"
#include "zorvikRegMaps/ZorvikRegMap.h"

namespace vqtest {

typedef vqzorvikkbd::tFpgaRegisters<zorvikRegMaps::tZorvikRegMap,
                                    zorvikRegMaps::tJesdMgtControlRegMap,
                                    zorvikRegMaps::tJesdMgtDrpRegMap,
                                    zorvikRegMaps::tS25FlashRegMap>
    tBoardFpgaRegisters;
typedef vqzorvikkbd::tCpldRegisters<zorvikRegMaps::tAuxInterfaceRegMap,
                                    zorvikRegMaps::tZorvikAfeCpldRegMap>
    tBoardCpldRegisters;
typedef vqzorvikkbd::tAdjustmentDacRegisters<
    vqzorvikkbd::AD5664MemoryAccessor, vqzorvikkbd::AD5686MemoryAccessor,
    zorvikRegMaps::tAd5664RegMap, zorvikRegMaps::tAd5686RegMap>
    tBoardAdjustmentDacRegisters;

}  // namespace vqtest

extern template class vqzorvikkbd::tFpgaRegisters<
    zorvikRegMaps::tZorvikRegMap, zorvikRegMaps::tJesdMgtControlRegMap,
    zorvikRegMaps::tJesdMgtDrpRegMap, zorvikRegMaps::tS25FlashRegMap>;
extern template class vqzorvikkbd::tCpldRegisters<zorvikRegMaps::tAuxInterfaceRegMap,
                                                  zorvikRegMaps::tZorvikAfeCpldRegMap>;
extern template class vqzorvikkbd::tAdjustmentDacRegisters<
    vqzorvikkbd::AD5664MemoryAccessor, vqzorvikkbd::AD5686MemoryAccessor,
    zorvikRegMaps::tAd5664RegMap, zorvikRegMaps::tAd5686RegMap>;
