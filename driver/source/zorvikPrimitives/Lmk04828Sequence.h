// The register traffic of the LMK04828 clock jitter cleaner as data: the
// full load, the per-mode registers, the divider synchronisation and the
// SYSREF pulse. Registers are named by chip address.
#pragma once
#include <stdint.h>

namespace vqzorvikkbd {
namespace lmk04828 {

// Bits `mask` of a register take `value`.
struct tRegisterBits {
  uint16_t address;
  uint8_t mask;
  uint8_t value;
};

enum : uint32_t {
  kChipSettings = 0x000,
  kDeviceId = 0x003,
  kProductIdMsb = 0x004,
  kProductIdLsb = 0x005,
  kRevisionId = 0x006,
  kVendorIdMsb = 0x00C,
  kVendorIdLsb = 0x00D,
  kSysrefMuxControl = 0x139,
  kSyncParameters = 0x143,
  kSyncDisable = 0x144,
  kClockInSel1PinMode = 0x149,
  kFixedRegister2 = 0x171,
  kFixedRegister3 = 0x172,
  kPll1LockDetectStatus = 0x182,
  kSoftResetBit = 0x80,
  kClockInSel1Bit6 = 0x40,
  kPll1LockedBit = 0x02,
  kProductId = 0xD05B,
  kFixedRegister2Value = 0xAA,
  kFixedRegister3Value = 0x02,
  // SDCLKoutOutputFormat of output pair 6, the one load bit set by the
  // clocking option.
  kPair6Format = 0x137,
  kPair6FormatMask = 0x70,
  kPair6FormatOptionSet = 0x70,
  kPair6FormatOptionClear = 0x10,
};

// Fields the full load sets before its flush, in address order.
extern const tRegisterBits kLoad[];
extern const uint32_t kLoadCount;

// Per-mode registers in the order they are written; values by column.
enum tModeColumn : uint32_t { kMode0, kMode1Option0, kMode1OptionSet, kMode2, kModeColumns };
struct tModeRegister {
  uint16_t address;
  uint8_t mask;
  uint8_t value[kModeColumns];
};
extern const tModeRegister kReferenceModes[];
extern const uint32_t kReferenceModeCount;
// The column of a reference mode, or kModeColumns when the mode has none.
uint32_t modeColumn(uint32_t referenceMode, uint32_t clockingOption);

// Each step written always.
extern const tRegisterBits kSyncOutputDividers[];
extern const uint32_t kSyncOutputDividersCount;
extern const tRegisterBits kSysrefPulse[];
extern const uint32_t kSysrefPulseCount;

}  // namespace lmk04828
}  // namespace vqzorvikkbd
