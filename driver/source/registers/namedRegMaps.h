// A holder's maps under their registry names, registered and removed in
// table order.
#pragma once
#include <stdint.h>

#include "vqPeloTools/pixDispatcher.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {

// The registry names of the FPGA's four block maps, in registration order.
extern const char* const kFpgaRegMapNames[4];
extern const char* const kCpldRegMapNames[2];

struct tNamedRegMap {
  const char* name;
  vqpelotools::tPixMap* map;
};

// Stops once the status holds an error.
void registerNamedRegMaps(vqpelotools::tPixDispatcher& registry, const tNamedRegMap* maps,
                          uint32_t count, nVQKORAS100::tStatus& status);
// Every name under a status of its own, merged: the first error stays,
// and an error already in the status skips none.
void unregisterNamedRegMaps(vqpelotools::tPixDispatcher& registry, const tNamedRegMap* maps,
                            uint32_t count, nVQKORAS100::tStatus& status);

}  // namespace vqzorvikkbd
