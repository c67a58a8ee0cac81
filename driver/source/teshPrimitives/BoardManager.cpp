/*
 * Maps the board's bridge and FPGA windows and runs the handshakes that bring IOPort2 up and down.
 * The constructor puts a gated accessor over each window for callers, while the sequences here use
 * the bare windows and so do not pass through gate_. Each handshake writes a request, then polls
 * the same register for up to 1000 ms.
 */
#include "source/teshPrimitives/BoardManager.h"

#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"
#include "vqteshddk/base/glemm/glemmBridge.h"

namespace vqzorvikkbd {

namespace kit = nVQTESHDDK_4_0::nGlemm;
using nVQKORA000::kMillisecond;
using nVQKORA000::tTimebasePrecise;

BoardManager::BoardManager(iBoardDevice* device, nVQKORAS100::tStatus& status)
    : tBoardManagerQrt5Based(device != nullptr ? device->getPCIDevice() : nullptr, 0,
                             kFpgaWindowOffset, kFpgaWindowSize, status),
      gate_(device != nullptr ? device->getIOGate() : nullptr) {
  gatedBridge_.bind(&bridgeWindow_, gate_);
  gatedFpga_.bind(&fpgaWindow_, gate_);
  bridgeWindow_.setMemoryMappable(0);
  fpgaWindow_.setMemoryMappable(0);
  // An earlier fatal status is kept, so a missing gate is reported only when nothing failed before
  // it.
  if (status.isNotFatal() && gate_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
  }
}

// The windows unmap themselves, the bridge's first (members go in
// reverse order).
BoardManager::~BoardManager() {}

void BoardManager::enableIOPort2(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  kit::qrt5ConfigWrite(kit::kQrt5Timing, &bridgeWindow_, 0, 6, status);
  nVQKORA000::tTimeout<nVQKORA000::tTimeWasterYield, tTimebasePrecise> deadline(1000,
                                                                              kMillisecond);
  for (;;) {
    // Sampled before the read, so a thread held off past the deadline still gets one last look at
    // the register before the timeout is reported.
    const bool expired = deadline.isExpired();
    const uint32_t value = kit::qrt5ConfigRead(kit::kQrt5Timing, &bridgeWindow_, 0, status) & 0xF1;
    if (status.isFatal()) return;
    // The mask drops bits 1 to 3: 0xFE gives 0xF0 and ends the wait, 0xF1 does not.
    if (value == 0xF0) break;
    nVQKIX200_yield();
    if (expired) {
      VQ_SET_CODE(status, nVQKORA000::kStatusTimedOut);
      return;
    }
  }
  bridgeWindow_.write32(kit::kRegIOPort2Timing, 0x100200, status);
  fpgaWindow_.read32(0, status);
  bridgeWindow_.write32(kit::kRegIOPort2Timing, 0x300200, status);
}

void BoardManager::disableIOPort2(nVQKORAS100::tStatus& status) {
  // The FPGA window is read only when an image is loaded, and before the port goes down.
  if (isFpgaProgrammed(status)) dummyReadFpga(status);
  kit::qrt5ConfigWrite(kit::kQrt5Timing, &bridgeWindow_, 0, 1, status);
  nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSpin, tTimebasePrecise> deadline(1000,
                                                                             kMillisecond);
  uint32_t value = 0;
  for (;;) {
    const bool expired = deadline.isExpired();
    value = kit::qrt5ConfigRead(kit::kQrt5Timing, &bridgeWindow_, 0, status) & 0xF1;
    // Done means bit 0 set and bits 4 to 7 clear: 0x0F is masked to 0x01 and passes, 0x11 keeps
    // waiting.
    if (status.isFatal() || value == 0x01) return;
    nVQKORA000::busyWait<tTimebasePrecise>(1, nVQKORA000::kMicrosecond);
    if (expired) break;
  }
  VQ_SET_CODE(status, nVQKORA000::kStatusTimedOut);
}

void BoardManager::dummyReadFpga(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  fpgaWindow_.read32(0, status);
}

}  // namespace vqzorvikkbd
