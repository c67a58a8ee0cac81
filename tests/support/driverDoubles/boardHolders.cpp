/*
 * Explicitly instantiates the FPGA, CPLD and adjustment DAC register holders for this board's
 * register maps, so their member definitions are compiled here and other code can link against
 * them.
 */
#include "boardHolders.h"

template class vqzorvikkbd::tFpgaRegisters<
    zorvikRegMaps::tZorvikRegMap, zorvikRegMaps::tJesdMgtControlRegMap,
    zorvikRegMaps::tJesdMgtDrpRegMap, zorvikRegMaps::tS25FlashRegMap>;
template class vqzorvikkbd::tCpldRegisters<zorvikRegMaps::tAuxInterfaceRegMap,
                                           zorvikRegMaps::tZorvikAfeCpldRegMap>;
template class vqzorvikkbd::tAdjustmentDacRegisters<
    vqzorvikkbd::AD5664MemoryAccessor, vqzorvikkbd::AD5686MemoryAccessor,
    zorvikRegMaps::tAd5664RegMap, zorvikRegMaps::tAd5686RegMap>;
