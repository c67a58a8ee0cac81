// The converter's JESD204 receiver configuration as data: one row per
// step, in the order the chip must see them.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace dac38j84 {

enum tStepKind : uint8_t {
  kForced,       // set the bits, write always
  kPending,      // set the bits, write only when the shadow changed
  kPathSelects,  // enable the four data paths, A to D, each written at once
  kAlarmWait,    // the poll of config108 bit 3
};

struct tJesdStep {
  uint8_t config;   // register address
  uint8_t kind;
  uint16_t mask;
  uint16_t value;
};

extern const tJesdStep kJesdSteps[];
extern const uint32_t kJesdStepCount;

enum : uint32_t {
  kAlarmRegister = 108,
  kAlarmWaitBit = 1u << 3,
  kAlarmWaitMs = 1000,
  kAlarmPollMs = 10,
};

}  // namespace dac38j84
}  // namespace vqzorvikkbd
