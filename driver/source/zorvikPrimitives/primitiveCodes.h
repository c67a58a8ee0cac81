// Status codes of the board primitives.
#pragma once
#include <stdint.h>

#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {

enum : int64_t {
  // Identity or self-test failure of the FPGA, the CPLD, the LMK04828 or
  // the converter.
  kCodeIdentityFailure = nVQKORA000::driverCode(0xbffa9145u),
  kCodeFpgaRevisionTooOld = nVQKORA000::driverCode(0xbffa902cu),
  kCodeFpgaRevisionTooNew = nVQKORA000::driverCode(0xbffa902du),
  kCodeCpldError = nVQKORA000::driverCode(0xbffa90e1u),
  kCodeCalAdcTimeout = nVQKORA000::driverCode(0xbffa40b7u),
  // An operation that needs the FPGA object after a reload that left none.
  kCodeNoFpgaObject = nVQKORA000::kStatusWrongState,
  // An adjustment-DAC variant other than AD5664 (0) or AD5686 (1).
  kCodeUnknownAdjustmentDac = nVQKORA000::kStatusNotSupported,
};

}  // namespace vqzorvikkbd
