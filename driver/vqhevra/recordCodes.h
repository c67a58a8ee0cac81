// Codes of the record layer beyond the platform's.
#pragma once
#include <stdint.h>

#include "vqkora/status/statusCodes.h"

namespace vqhevra {

// An offset or count outside a record's data, or a capacity too small for
// a record.
constexpr int64_t kStatusRecordRange = vqzorvikkbd::nVQKORA000::driverCode(0xbffa9178u);

}  // namespace vqhevra
