// Codes of the record layer beyond the platform's.
#pragma once
#include <stdint.h>

#include "vqkora/status/statusCodes.h"

namespace vqhevra {

// An offset or count outside a record's data, or a capacity too small for
// a record.
constexpr int64_t kStatusRecordRange = vqzorvikkbd::nVQKORA000::driverCode(0xbffa9178u);

// The checks of a data replacement: dataOffset + n data bytes must fit the
// largest data size. False, with the code, when they do not.
inline bool admitsNewData(uint32_t dataOffset, uint64_t n, uint64_t maxData,
                          nVQKORAS100::tStatus& status) {
  if (dataOffset > maxData) {
    VQ_SET_CODE(status, kStatusRecordRange);
    return false;
  }
  if (n > maxData - dataOffset) {
    VQ_SET_CODE(status, vqzorvikkbd::nVQKORA000::kStatusInvalidArgument);
    return false;
  }
  return true;
}

}  // namespace vqhevra
