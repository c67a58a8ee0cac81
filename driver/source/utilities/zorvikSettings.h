// The board's settings records as the request interface copies them: only
// the common settings are read field by field here (its clocking, auxiliary
// power and PFI parts go to the reservations).
#pragma once
#include <stdint.h>
#include <string.h>

namespace vqzorvikkbd {
namespace vqzorvikkbdtypes {

struct ClockingSettings {
  uint8_t bytes[8];
  bool operator==(const ClockingSettings& other) const {
    return memcmp(bytes, other.bytes, sizeof bytes) == 0;
  }
};
struct AuxIoPowerSettings {
  uint8_t value;
  bool operator==(const AuxIoPowerSettings& other) const { return value == other.value; }
};
struct PfiSettings {
  uint8_t value;
};

// 16 bytes, alignment 4.
struct CommonSettings {
  uint32_t calibrationAdcInput;   // CalibrationAdcSettings
  ClockingSettings clocking;      // at 4
  uint16_t mainDac;               // MainDacSettings
  AuxIoPowerSettings auxIoPower;  // at 14
  PfiSettings pfi;                // at 15
};
static_assert(sizeof(ClockingSettings) == 8, "clocking settings are 8 bytes");
static_assert(sizeof(CommonSettings) == 16, "common settings are 16 bytes");

}  // namespace vqzorvikkbdtypes
}  // namespace vqzorvikkbd
