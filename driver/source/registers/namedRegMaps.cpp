/*
 * Enters a table of name and map pairs into the registry and takes it out again for the register
 * holders. Adding runs on the caller's status, removing on one status per name.
 */
#include "source/registers/namedRegMaps.h"

#include "source/registers/iRegMapProvider.h"

namespace vqzorvikkbd {

// Index i names the map on window record i, because the FPGA holder pairs them by position.
const char* const kFpgaRegMapNames[4] = {"ZorvikRegMap", "JesdMgtControlRegMap",
                                         "JesdMgtDrpRegMap", "S25FlashRegMap"};
const char* const kCpldRegMapNames[2] = {"AuxInterfaceRegMap", "ZorvikAfeCpldRegMap"};

iRegMapProvider::~iRegMapProvider() {}
iCpldServices::~iCpldServices() {}

void registerNamedRegMaps(vqpelotools::tPixDispatcher& registry, const tNamedRegMap* maps,
                          uint32_t count, nVQKORAS100::tStatus& status) {
  // An error already in the status on entry means nothing is added.
  for (uint32_t i = 0; i < count && status.isNotFatal(); ++i) {
    registry.add(maps[i].name, maps[i].map, status);
  }
}

void unregisterNamedRegMaps(vqpelotools::tPixDispatcher& registry, const tNamedRegMap* maps,
                            uint32_t count, nVQKORAS100::tStatus& status) {
  // Also after an earlier error: one missing name must not keep the
  // others registered.
  for (uint32_t i = 0; i < count; ++i) {
    nVQKORAS100::tStatus local;
    registry.remove(maps[i].name, local);
    status.merge(local);
  }
}

}  // namespace vqzorvikkbd
