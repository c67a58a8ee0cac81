// The register holders over the board's generated maps.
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

namespace vqzorvikkbd {

// Argument order binds each map to its window record and registry name: tZorvikRegMap goes on
// windows[0], tS25FlashRegMap on windows[3]. Swapping two would put each on the other's window and
// name.
typedef tFpgaRegisters<zorvikRegMaps::tZorvikRegMap, zorvikRegMaps::tJesdMgtControlRegMap,
                       zorvikRegMaps::tJesdMgtDrpRegMap, zorvikRegMaps::tS25FlashRegMap>
    ZorvikFpgaRegisters;
// Here tAuxInterfaceRegMap takes windows[0] and tZorvikAfeCpldRegMap windows[1].
typedef tCpldRegisters<zorvikRegMaps::tAuxInterfaceRegMap, zorvikRegMaps::tZorvikAfeCpldRegMap>
    ZorvikCpldRegisters;
// Accessors first, then maps, each pair in variant order: 0 for AD5664, 1 for AD5686.
typedef tAdjustmentDacRegisters<AD5664MemoryAccessor, AD5686MemoryAccessor,
                                zorvikRegMaps::tAd5664RegMap, zorvikRegMaps::tAd5686RegMap>
    ZorvikAdjustmentDacRegisters;

}  // namespace vqzorvikkbd
