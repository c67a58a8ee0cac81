/*
 * Drives the bridge through its register window: sets up the DMA channel windows, reads and writes
 * the QRT5 configuration registers, waits for POSC, swaps fields of the bridge-control register
 * and tests whether the FPGA is programmed. Most functions do nothing once the status is fatal, so
 * callers can chain them and check once. Waits are bounded by a deadline and end in
 * kStatusHardwareFault with a printed line.
 */
#include "vqteshddk/base/glemm/glemmBridge.h"

#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"
#include "vqsdbg/vqsdbg.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nGlemm {

using nVQKORA000::kMillisecond;
using nVQKORA000::tTimebasePrecise;
using tSpinDeadline = nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSpin, tTimebasePrecise>;

void printHardwareFault(const char* what) {
  vqsdbg_printf("vqy13k: Error -63150 (HardwareFault): %s\n", what);
}

bool channelWindowFits(nVQK9K_1_1::iIoAccessor* bridge, uint64_t offset, uint64_t size,
                       nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  const uint64_t window = bridge->getWindowSize(status);
  // Comparing size with window - offset avoids the overflow that offset + size could have. With
  // window 0x10000 and offset 0xF000, a size of 0x1000 fits and 0x2000 is refused.
  if (offset > window || size > window - offset) {
    VQ_SET_CODE(status, nVQKORA000::kStatusHardwareNotReady);
    return false;
  }
  return true;
}

void initializeGlemmDma(nVQK9K_1_1::iIoAccessor* bridge, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (bridge == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  bridge->read32(kRegDmaCapabilities, status);
  const uint32_t base = bridge->read32(kRegChannel0Offset, status);
  const uint32_t caps = bridge->read32(kRegDmaCapabilities, status);
  // One check covers the three reads above; base and caps must not be used if any of them failed.
  if (status.isFatal()) return;
  const uint32_t count = channelCountOf(caps);
  // Capabilities 0x001C0000 give shift 12 and count 2, so two windows of 4096 bytes, and 8192
  // bytes from base must fit.
  const uint64_t size = 1ull << windowShiftOf(caps);
  // Every window must lie in BAR0 before the first one is written.
  if (!channelWindowFits(bridge, base, size * count, status)) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t window = static_cast<uint32_t>(base + i * size);
    bridge->write32(window + 0x54, 1, status);
    bridge->write32(window + 0x58, 2, status);
    bridge->write32(window + 0x00, 0, status);
    bridge->write32(window + 0x08, 0, status);
  }
}

uint32_t getDmaChannelCount(nVQK9K_1_1::iIoAccessor* bridge, nVQKORAS100::tStatus& status) {
  if (status.isFatal() || bridge == nullptr) return 0;
  const uint32_t caps = bridge->read32(kRegDmaCapabilities, status);
  // The decoded count is a power of two and so at least 1; a result of 0 means a failed status or
  // no bridge. A null bridge sets no code here.
  return status.isFatal() ? 0 : channelCountOf(caps);
}

void qrt5ConfigWrite(const tQrt5Timing& timing, nVQK9K_1_1::iIoAccessor* bridge, uint32_t reg,
                     uint32_t value, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  // The data register is loaded before the command word that tells the controller to write it. The
  // function returns without waiting for kQrt5Done.
  bridge->write32(kRegQrt5Data, value, status);
  bridge->write32(kRegQrt5Command, qrt5CommandWord(timing, reg, kQrt5Write), status);
}

uint32_t qrt5ConfigRead(const tQrt5Timing& timing, nVQK9K_1_1::iIoAccessor* bridge, uint32_t reg,
                        nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return 0;
  // For register 0 with kQrt5Timing the word is 0x202: t1 = 2 in bits 8 and up, plus kQrt5Read.
  bridge->write32(kRegQrt5Command, qrt5CommandWord(timing, reg, kQrt5Read), status);
  tSpinDeadline deadline(1000, kMillisecond);
  while (status.isNotFatal() && (bridge->read32(kRegQrt5Command, status) & kQrt5Done) == 0 &&
         !deadline.isExpired()) {
  }
  // This fresh read decides the outcome, not the deadline, so a done bit that rises just as time
  // runs out still counts.
  const uint32_t command = bridge->read32(kRegQrt5Command, status);
  if (status.isNotFatal() && (command & kQrt5Done) != 0) {
    return bridge->read32(kRegQrt5Data, status);
  }
  VQ_SET_CODE(status, kStatusHardwareFault);
  printHardwareFault("timed out configuring the QRT5");
  // A register may also hold 0, so callers must look at the status to tell failure from a value.
  return 0;
}

void waitForPosc(nVQK9K_1_1::iIoAccessor* bridge, uint32_t timeoutMs,
                 nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  nVQKORA000::tTimeout<nVQKORA000::tTimeWasterYield, tTimebasePrecise> deadline(timeoutMs,
                                                                              kMillisecond);
  // Finished means the low two bits equal 2; the other bits are ignored. The thread yields between
  // polls, so this must run where yielding is allowed.
  while ((bridge->read32(kRegPoscStatus, status) & 3) != 2 && status.isNotFatal() &&
         !deadline.isExpired()) {
    nVQKIX200_yield();
  }
  if ((bridge->read32(kRegPoscStatus, status) & 3) != 2) {
    VQ_SET_CODE(status, kStatusHardwareFault);
    printHardwareFault("timed out waiting for POSC to finish");
  }
}

namespace {
constexpr uint32_t kControlFieldMask = 0x000F0FFFu;

// Replaces bits 16 to 19 and 0 to 11 and keeps the rest. Old 0x8005C123 with fields 0x000A0000 and
// 0x456 becomes 0x800AC456, and saved gets 0x00050000 and 0x123. The new fields are ORed in
// unmasked, so they must already be in place and hold no other bits. If the status is fatal on
// entry, saved is not written.
void writeControlFields(nVQK9K_1_1::iIoAccessor* bridge, const tBridgeControlFields& fields,
                        tBridgeControlFields* saved, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const uint32_t old = bridge->read32(kRegBridgeControl, status);
  bridge->write32(kRegBridgeControl,
                  fields.bits16to19 | fields.bits0to11 | (old & ~kControlFieldMask), status);
  if (saved != nullptr) {
    saved->bits16to19 = old & 0x000F0000u;
    saved->bits0to11 = old & 0x00000FFFu;
  }
}
}  // namespace

void replaceBridgeControlFields(nVQK9K_1_1::iIoAccessor* bridge,
                                const tBridgeControlFields& fields, tBridgeControlFields& saved,
                                nVQKORAS100::tStatus& status) {
  writeControlFields(bridge, fields, &saved, status);
}

void restoreBridgeControlFields(nVQK9K_1_1::iIoAccessor* bridge,
                                const tBridgeControlFields& fields, nVQKORAS100::tStatus& status) {
  // Takes the fields as replaceBridgeControlFields saved them, already in place. Control bits
  // outside the mask that changed in between are kept.
  writeControlFields(bridge, fields, nullptr, status);
}

bool isFpgaProgrammedOn(nVQK9K_1_1::iIoAccessor* bridge, nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return false;
  // The index is bits 8 to 10, so 0 to 7: a register value of 0x300 selects bit 3 of the flags.
  const uint32_t index = (bridge->read32(kRegFpgaIndex, status) >> 8) & 7;
  const uint32_t flags = bridge->read32(kRegProgrammedFlags, status);
  return status.isNotFatal() && ((flags >> index) & 1) != 0;
}

}  // namespace nGlemm
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
