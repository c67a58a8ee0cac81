// Settings records of the clock tree, the main adjustment DAC and one
// front-end channel, copied whole from the request records.
#pragma once
#include <stdint.h>

namespace vqzorvikkbdtypes {

struct ClockingSettings {
  uint16_t adjustDacCode;   // reference-adjust DAC
  uint8_t padding[2];
  uint32_t referenceMode;   // 0, 1 or 2
  // The record as the request carried it, padding included.
  bool operator==(const ClockingSettings& other) const {
    return adjustDacCode == other.adjustDacCode && padding[0] == other.padding[0] &&
           padding[1] == other.padding[1] && referenceMode == other.referenceMode;
  }
};

struct MainDacSettings {
  uint16_t adjustDacCode;
};

// One front-end channel, each field named after the control-register bits
// it reaches (its low bits only; a change anywhere still counts).
struct AfeChanSettings {
  uint32_t bit29;           // from bit 0
  uint32_t bits16to19;
  uint32_t bits12to15;
  uint32_t bits8to11;
  uint8_t bits4to7;
  uint8_t bits0to3;
  uint8_t padding18[2];
  uint8_t bit28;            // from bit 0
  uint8_t padding21;
  uint16_t offsetDacCode;   // the channel's offset DAC, not in the register
};

static_assert(sizeof(ClockingSettings) == 8, "request record layout");
static_assert(sizeof(MainDacSettings) == 2, "request record layout");
static_assert(sizeof(AfeChanSettings) == 24, "request record layout");

}  // namespace vqzorvikkbdtypes
