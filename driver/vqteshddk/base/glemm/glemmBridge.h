// The bridge kit: DMA engine bring-up, the controller's configuration
// registers, POSC and the bridge-control fields, each over the bridge
// window (BAR0 from offset 0).
#pragma once
#include <stdint.h>

#include "vqteshddk/function/ioAccessor/iIoAccessor.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nGlemm {

// Bridge registers (byte offsets in BAR0).
enum : uint32_t {
  kRegDmaCapabilities = 0x0C,
  kRegChannel0Offset = 0x1C,
  kRegPoscStatus = 0x58,
  kRegBridgeControl = 0xA4,
  kRegWindowControl = 0xC0,
  kRegWindowPage = 0xE0,
  kRegProgramCommand = 0x440,
  kRegProgramStatus = 0x448,
  kRegBitstreamSize = 0x458,
  kRegProgramData = 0x460,
  kRegProgrammedFlags = 0x468,
  kRegFpgaIndex = 0x510,
  kRegIOPort2Mode = 0x604,
  kRegIOPort2Timing = 0x680,
  kRegQrt5Command = 0x688,
  kRegQrt5Data = 0x68C,
};

// Bits of the programming status.
enum : uint32_t {
  kReadyToProgram = 1u << 2,
  kProgrammingFailed = 1u << 3,
  kProgrammingDone = 1u << 5,
};

// The fields of 0x0C.
struct tDmaLayout {
  uint32_t linkSize;
  uint32_t windowShift;
  uint32_t channelCount;
  uint32_t channel0Offset;
};
inline uint32_t linkSizeOf(uint32_t capabilities) { return 1u << ((capabilities >> 12) & 0xF); }
inline uint32_t windowShiftOf(uint32_t capabilities) { return (capabilities >> 16) & 0xF; }
inline uint32_t channelCountOf(uint32_t capabilities) { return 1u << ((capabilities >> 20) & 0xF); }

// A channel window [offset, offset + size) that lies outside the bridge
// window (a dead bridge reads all ones) would send every channel access
// somewhere else: refused with -52018.
bool channelWindowFits(nVQK9K_1_1::iIoAccessor* bridge, uint64_t offset, uint64_t size,
                       nVQKORAS100::tStatus& status);

struct tQrt5Timing {
  uint8_t t0, t1, t2, t3, t4;
};
// The timing every caller uses.
constexpr tQrt5Timing kQrt5Timing = {0, 2, 0, 0, 0};
enum : uint32_t { kQrt5Write = 1, kQrt5Read = 2, kQrt5Done = 1u << 2 };
inline uint32_t qrt5CommandWord(const tQrt5Timing& t, uint32_t reg, uint32_t command) {
  return (reg << 24) | (static_cast<uint32_t>(t.t0) << 20) | (static_cast<uint32_t>(t.t4) << 17) |
         (static_cast<uint32_t>(t.t3) << 14) | (static_cast<uint32_t>(t.t2) << 11) |
         (static_cast<uint32_t>(t.t1) << 8) | command;
}

struct tBridgeControlFields {
  uint32_t bits16to19;   // in place
  uint32_t bits0to11;    // in place
};

void initializeGlemmDma(nVQK9K_1_1::iIoAccessor* bridge, nVQKORAS100::tStatus& status);
uint32_t getDmaChannelCount(nVQK9K_1_1::iIoAccessor* bridge, nVQKORAS100::tStatus& status);
void qrt5ConfigWrite(const tQrt5Timing& timing, nVQK9K_1_1::iIoAccessor* bridge, uint32_t reg,
                     uint32_t value, nVQKORAS100::tStatus& status);
uint32_t qrt5ConfigRead(const tQrt5Timing& timing, nVQK9K_1_1::iIoAccessor* bridge, uint32_t reg,
                        nVQKORAS100::tStatus& status);
void waitForPosc(nVQK9K_1_1::iIoAccessor* bridge, uint32_t timeoutMs,
                 nVQKORAS100::tStatus& status);
void replaceBridgeControlFields(nVQK9K_1_1::iIoAccessor* bridge,
                                const tBridgeControlFields& fields, tBridgeControlFields& saved,
                                nVQKORAS100::tStatus& status);
void restoreBridgeControlFields(nVQK9K_1_1::iIoAccessor* bridge,
                                const tBridgeControlFields& fields, nVQKORAS100::tStatus& status);
// Whether the FPGA this board's 0x510 names is configured (bit of 0x468).
bool isFpgaProgrammedOn(nVQK9K_1_1::iIoAccessor* bridge, nVQKORAS100::tStatus& status);

// The board kit's hardware-fault lines.
void printHardwareFault(const char* what);

}  // namespace nGlemm
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
