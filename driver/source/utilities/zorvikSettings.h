// The board's settings records as the request interface copies them: the
// common record (staged by the primitive set into its members) and the
// per-channel record. Their byte layout is part of the request interface.
#pragma once
#include <stdint.h>

#include "source/hxfpga/engineSettingsTypes.h"
#include "source/zorvikPrimitives/analogSettingsTypes.h"
#include "source/zorvikPrimitives/settingsTypes.h"

namespace vqzorvikkbdtypes {

// 16 bytes, alignment 4.
struct CommonSettings {
  CalibrationAdcSettings calibrationAdc;   // at 0
  ClockingSettings clocking;               // at 4
  MainDacSettings mainDac;                 // at 12
  AuxIoPowerSettings auxIoPower;           // at 14
  PfiSettings pfi;                         // at 15
};

// 88 bytes, alignment 8.
struct alignas(8) PerChannelSettings {
  AfeChanSettings afe;            // at 0
  VqWavoEngineSettings engine;    // at 24, padded to 64
};

static_assert(sizeof(CommonSettings) == 16 && alignof(CommonSettings) == 4, "request record layout");
static_assert(__builtin_offsetof(CommonSettings, clocking) == 4, "request record layout");
static_assert(__builtin_offsetof(CommonSettings, mainDac) == 12, "request record layout");
static_assert(__builtin_offsetof(CommonSettings, auxIoPower) == 14, "request record layout");
static_assert(__builtin_offsetof(CommonSettings, pfi) == 15, "request record layout");
static_assert(sizeof(PerChannelSettings) == 88, "request record layout");
static_assert(__builtin_offsetof(PerChannelSettings, engine) == 24, "request record layout");

}  // namespace vqzorvikkbdtypes

namespace vqzorvikkbd {
// The board driver's code names the records from inside its namespace.
namespace vqzorvikkbdtypes = ::vqzorvikkbdtypes;
}  // namespace vqzorvikkbd
