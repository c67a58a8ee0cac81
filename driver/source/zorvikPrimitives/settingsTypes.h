// Settings records the request interface hands the board primitives by value.
#pragma once
#include <stdint.h>

namespace vqzorvikkbdtypes {

// Bits 0-3 select the calibration ADC's input; the whole word is compared.
struct CalibrationAdcSettings {
  uint32_t inputSelect;
};
// 0 off, anything else on.
struct AuxIoPowerSettings {
  uint8_t value;
  bool operator==(const AuxIoPowerSettings& other) const { return value == other.value; }
};
// Bit 0 enables the PFI line.
struct PfiSettings {
  uint8_t value;
};

static_assert(sizeof(CalibrationAdcSettings) == 4, "request record layout");
static_assert(sizeof(AuxIoPowerSettings) == 1, "request record layout");
static_assert(sizeof(PfiSettings) == 1, "request record layout");

}  // namespace vqzorvikkbdtypes
