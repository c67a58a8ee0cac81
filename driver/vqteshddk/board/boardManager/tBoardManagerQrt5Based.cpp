/*
 * Brings the board's bridge and the FPGA's IOPort2 up and down through the controller's
 * configuration registers. start sets the bridge control bits, initialises the DMA channels and
 * enables the port only when the FPGA is programmed; stop disables it under the same condition.
 * Port changes are requests written to controller register 0, then polled until the register shows
 * the wanted state.
 */
#include "vqteshddk/board/boardManager/tBoardManagerQrt5Based.h"

#include "vqteshddk/base/glemm/boardKitCodes.h"
#include "vqkora/time/tTimeout.h"
#include "vqteshddk/base/glemm/glemmBridge.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nBoardManager {
namespace nGlemm {
namespace nPci {
namespace nQrt5 {

namespace kit = nVQTESHDDK_4_0::nGlemm;

namespace {
// Evaluated for the base constructor's arguments, before any window exists, so it works from the
// device alone. A null device or one without memory BARs gives size 0.
uint64_t bar0Size(nVQKORA000::tPCIDevice* device) {
  return device != nullptr && device->getPCIInfo().memoryBarCount > 0
             ? device->getPCIInfo().memoryBars[0].size
             : 0;
}

// Polls controller register 0 (masked 0xF1) without sleeping.
bool pollPort(kit::tQrt5Timing timing, nVQK9K_1_1::iIoAccessor* bridge, uint32_t wanted,
              nVQKORAS100::tStatus& status) {
  // The deadline is checked only between reads, and each qrt5ConfigRead may itself wait up to 1000
  // ms, so the whole poll can last longer than a second.
  nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSpin, nVQKORA000::tTimebasePrecise> deadline(
      1000, nVQKORA000::kMillisecond);
  while (status.isNotFatal() && (kit::qrt5ConfigRead(timing, bridge, 0, status) & 0xF1) != wanted &&
         !deadline.isExpired()) {
  }
  // Decides on a last read, so a state reached right at the deadline counts. The mask drops bits 1
  // to 3: a register value of 0xF6 compares as 0xF0.
  const uint32_t value = kit::qrt5ConfigRead(timing, bridge, 0, status) & 0xF1;
  return status.isNotFatal() && value == wanted;
}
}  // namespace

// The bridge window covers BAR 0 from offset 0, because the kit's register constants are byte
// offsets from there.
tBoardManagerQrt5Based::tBoardManagerQrt5Based(nVQKORA000::tPCIDevice* device, uint8_t fpgaBar,
                                               uint64_t fpgaOffset, uint64_t fpgaSize,
                                               nVQKORAS100::tStatus& status)
    : tBoardManagerPciBased(device, 0, 0, bar0Size(device), fpgaBar, fpgaOffset, fpgaSize,
                            status) {}

void tBoardManagerQrt5Based::start(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  const uint32_t control = bridgeWindow_.read32(kit::kRegBridgeControl, status);
  // ORs in bits 31, 15 and 14 and leaves the other control bits as read.
  bridgeWindow_.write32(kit::kRegBridgeControl, control | 0x8000C000u, status);
  kit::initializeGlemmDma(&bridgeWindow_, status);
  // An unprogrammed FPGA is no error: start then ends with the port left alone.
  if (isFpgaProgrammed(status)) enableIOPort2(status);
}

void tBoardManagerQrt5Based::stop(nVQKORAS100::tStatus& status) {
  // isFpgaProgrammed is false on a fatal status, so a failed caller skips the disabling too.
  if (isFpgaProgrammed(status)) disableIOPort2(status);
}

bool tBoardManagerQrt5Based::isFpgaProgrammed(nVQKORAS100::tStatus& status) {
  return kit::isFpgaProgrammedOn(&bridgeWindow_, status);
}

void tBoardManagerQrt5Based::setBridgeWindow(uint64_t address, uint32_t code,
                                             nVQKORAS100::tStatus& status) {
  // Keeps address bits 8 to 31, sets bit 7 and puts the code in the low five bits: address
  // 0x12345678 with code 3 gives 0x12345683. Address bits from 32 up are dropped.
  bridgeWindow_.write32(kit::kRegWindowControl,
                        static_cast<uint32_t>((address & 0xFFFFFF00u) | 0x80 | (code & 0x1F)),
                        status);
  bridgeWindow_.write32(kit::kRegWindowPage, 0, status);
}

void tBoardManagerQrt5Based::enableIOPort2(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  kit::qrt5ConfigWrite(kit::kQrt5Timing, &bridgeWindow_, 0, 6, status);
  // Success needs bits 4 to 7 all set and bit 0 clear.
  if (!pollPort(kit::kQrt5Timing, &bridgeWindow_, 0xF0, status)) {
    VQ_SET_CODE(status, kStatusHardwareFault);
    kit::printHardwareFault("timed out enabling IOPort2");
    return;
  }
  // The mode is written only while its bit 1 is clear; the timing below is written either way.
  if ((bridgeWindow_.read32(kit::kRegIOPort2Mode, status) & 2) == 0) {
    bridgeWindow_.write32(kit::kRegIOPort2Mode, 0x30, status);
  }
  bridgeWindow_.write32(kit::kRegIOPort2Timing, 0x300200, status);
}

void tBoardManagerQrt5Based::disableIOPort2(nVQKORAS100::tStatus& status) {
  // The dummy read must come before the request below, while the port is still enabled, and is
  // skipped for an unprogrammed FPGA.
  if (isFpgaProgrammed(status)) static_cast<iQrt5Ports*>(this)->dummyReadFpga(status);
  kit::qrt5ConfigWrite(kit::kQrt5Timing, &bridgeWindow_, 0, 1, status);
  // An earlier failure returns here, so it is not reported as a time-out of the port.
  if (status.isFatal()) return;
  // Disabled is the reverse of the enabled pattern: bit 0 set and bits 4 to 7 clear.
  if (!pollPort(kit::kQrt5Timing, &bridgeWindow_, 0x01, status)) {
    VQ_SET_CODE(status, kStatusHardwareFault);
    kit::printHardwareFault("timed out disabling IOPort2");
  }
}

}  // namespace nQrt5
}  // namespace nPci
}  // namespace nGlemm
}  // namespace nBoardManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
