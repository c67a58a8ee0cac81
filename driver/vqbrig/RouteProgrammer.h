// What the routing library drives to put a connection into hardware: one
// programRoute call per register write, in batches.
#pragma once
#include <stdint.h>

#include "vqkora/status/tStatus.h"

namespace vqbrig {

class RouteProgrammer {
 public:
  virtual ~RouteProgrammer() {}
  virtual void beginProgramming(nVQKORAS100::tStatus& status) = 0;
  virtual void programRoute(uint64_t target, uint32_t address, uint32_t value,
                            nVQKORAS100::tStatus& status) = 0;
  virtual void endProgramming(nVQKORAS100::tStatus& status) = 0;
};

}  // namespace vqbrig
