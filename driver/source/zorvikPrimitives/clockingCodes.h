// Status codes of the clock tree and the converter.
#pragma once
#include <stdint.h>

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

enum : int64_t {
  kCodePll1NotLocked = nVQKORA000::driverCode(0xbffa90e2u),
  kCodeConverterAlarm = nVQKORA000::driverCode(0xbffa904eu),
};

}  // namespace vqzorvikkbd
