/*
 * Programs the FPGA through the bridge's registers and supplies the default behaviour of the
 * download manager. Bitfile calls unpack to data and size and go through the virtual download,
 * which here leads to program and then qrt5FpgaProgram; null data takes the same path to
 * un-program. Flash and auto-load requests end in kStatusNotOnThisBoard. The accessors taken in
 * the constructor serve these calls until the destructor gives them back.
 */
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerWithBitfileQrt5.h"

#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"
#include "vqteshddk/base/glemm/glemmBridge.h"
#include "vqteshddk/board/fpgaDownloadManager/bitfileWords.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFpgaDownloadManager {

namespace kit = nVQTESHDDK_4_0::nGlemm;
using nVQKORA000::kMillisecond;
using nVQKORA000::tTimebasePrecise;

// An image passes through fixed stages: size, command, wait for ReadyToProgram, data, wait for an
// end bit. Each wait has its own limit of 1000 ms, and the data transfer between them is not
// timed.
void qrt5FpgaProgram(nVQK9K_1_1::iIoAccessor* bridge, const void* data, uint64_t size,
                     nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (data == nullptr) {
    // Un-programming issues the same command as a download but writes no size and sends no data;
    // it succeeds once the FPGA no longer reports itself programmed.
    bridge->write32(kit::kRegProgramCommand, 1, status);
    nVQKORA000::tTimeout<nVQKORA000::tTimeWasterYield, tTimebasePrecise> deadline(1000,
                                                                                kMillisecond);
    bool programmed = true;
    for (;;) {
      // The deadline is sampled before the register is read, so the last look at the FPGA happens
      // after expiry. A thread that was off the processor past the limit still sees a change that
      // came in time.
      const bool expired = deadline.isExpired();
      programmed = kit::isFpgaProgrammedOn(bridge, status);
      if (status.isFatal()) return;
      if (!programmed || expired) break;
      nVQKIX200_yield();
    }
    if (programmed) {
      VQ_SET_CODE(status, kStatusHardwareFault);
      kit::printHardwareFault("timed out waiting for FPGA to not be programmed");
    }
    return;
  }
  if (!isProgrammableSize(size)) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  // The size check above makes this cast lossless.
  bridge->write32(kit::kRegBitstreamSize, static_cast<uint32_t>(size), status);
  bridge->write32(kit::kRegProgramCommand, 1, status);
  {
    nVQKORA000::tTimeout<nVQKORA000::tTimeWasterYield, tTimebasePrecise> deadline(1000,
                                                                                kMillisecond);
    while ((bridge->read32(kit::kRegProgramStatus, status) & kit::kReadyToProgram) == 0 &&
           status.isNotFatal() && !deadline.isExpired()) {
      nVQKIX200_yield();
    }
    // Read once more after the loop, so a ready bit that appears just as the deadline expires
    // still counts.
    if ((bridge->read32(kit::kRegProgramStatus, status) & kit::kReadyToProgram) == 0) {
      VQ_SET_CODE(status, kStatusHardwareFault);
      kit::printHardwareFault("timed out waiting for ReadyToProgram");
      return;
    }
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Rounds down to a multiple of four: a size of 10 gives 8, so two words go out below and bytes 8
  // and 9 follow singly.
  const uint64_t whole = size & ~3ull;
  for (uint64_t i = 0; i < whole && status.isNotFatal(); i += 4) {
    bridge->write32(kit::kRegProgramData, programmingWord(bytes + i), status);
  }
  // At most three bytes remain. They go to the same register with byte-wide writes, so no padding
  // reaches the controller.
  for (uint64_t i = whole; i < size; ++i) {
    bridge->write8(kit::kRegProgramData, reverseBits(bytes[i]), status);
  }
  nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSpin, tTimebasePrecise> deadline(1000,
                                                                             kMillisecond);
  const uint32_t end = kit::kProgrammingDone | kit::kProgrammingFailed;
  // Either end bit stops the wait, so a failed programming is noticed at once and not only at the
  // deadline.
  while ((bridge->read32(kit::kRegProgramStatus, status) & end) == 0 && status.isNotFatal() &&
         !deadline.isExpired()) {
  }
  const uint32_t last = bridge->read32(kit::kRegProgramStatus, status);
  // An access error is kept as it is and not replaced by a timeout or programming fault.
  if (status.isFatal()) return;
  if ((last & end) == 0) {
    VQ_SET_CODE(status, kStatusHardwareFault);
    // No end bit means a timeout. The failed bit is tested next and decides even if the done bit
    // is set too.
    kit::printHardwareFault("timed out waiting for ProgrammingDone or ProgrammingFailed");
  } else if ((last & kit::kProgrammingFailed) != 0) {
    VQ_SET_CODE(status, kStatusHardwareFault);
    kit::printHardwareFault("programming failed");
  }
}

namespace nGlemm {
namespace nPci {
namespace nQrt5 {

tFpgaDownloadManagerWithBitfileQrt5::tFpgaDownloadManagerWithBitfileQrt5(
    nBoardManager::iBoardManager* boardManager, nVQKORAS100::tStatus& status)
    : boardManager_(boardManager), bridge_(nullptr), fpga_(nullptr) {
  // Both accessors stay null here, and the destructor likewise returns early.
  if (boardManager_ == nullptr) return;
  bridge_ = boardManager_->getBridgeAccessor(status);
  fpga_ = boardManager_->getFpgaAccessor(status);
}

tFpgaDownloadManagerWithBitfileQrt5::~tFpgaDownloadManagerWithBitfileQrt5() {
  if (boardManager_ == nullptr) return;
  // Only an accessor that was obtained is released, which covers a constructor that got just one
  // of them.
  if (bridge_ != nullptr) boardManager_->releaseBridgeAccessor(bridge_);
  if (fpga_ != nullptr) boardManager_->releaseFpgaAccessor(fpga_);
}

void tFpgaDownloadManagerWithBitfileQrt5::downloadBitfile(iBitfile* bitfile, uint32_t, uint32_t,
                                                          nVQKORAS100::tStatus& status) {
  if (bitfile == nullptr) {
    // An earlier fatal status is kept, not overwritten by the argument error.
    if (status.isNotFatal()) VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  // Virtual call: in the DMA manager the image goes through the channel instead of the register
  // loop.
  download(bitfile->getData(), bitfile->getSize(), status);
}

void tFpgaDownloadManagerWithBitfileQrt5::clearFlash(nVQKORAS100::tStatus& status) {
  // Null data with size 0 is the request to clear; this class answers it like any other flash
  // download.
  downloadToFlash(nullptr, 0, status);
}

void tFpgaDownloadManagerWithBitfileQrt5::downloadBitfileToFlash(iBitfile* bitfile, uint32_t,
                                                                 uint32_t,
                                                                 nVQKORAS100::tStatus& status) {
  if (bitfile == nullptr) {
    if (status.isNotFatal()) VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  downloadToFlash(bitfile->getData(), bitfile->getSize(), status);
}

void tFpgaDownloadManagerWithBitfileQrt5::setAutoLoad(uint8_t, nVQKORAS100::tStatus& status) {
  if (status.isNotFatal()) VQ_SET_CODE(status, kStatusNotOnThisBoard);
}

// The output argument is never written, so callers must check status before using it.
void tFpgaDownloadManagerWithBitfileQrt5::getAutoLoad(uint8_t&, nVQKORAS100::tStatus& status) {
  if (status.isNotFatal()) VQ_SET_CODE(status, kStatusNotOnThisBoard);
}

void tFpgaDownloadManagerWithBitfileQrt5::clearFlashAgain(nVQKORAS100::tStatus& status) {
  clearFlash(status);
}

void tFpgaDownloadManagerWithBitfileQrt5::download(const void* data, uint64_t size,
                                                   nVQKORAS100::tStatus& status) {
  program(bridge_, data, size, status);
}

void tFpgaDownloadManagerWithBitfileQrt5::unprogramPastGate(nVQKORAS100::tStatus& status) {
  // Passing the accessor as an argument lets both windows share one sequence.
  program(bridgePastGate_ != nullptr ? bridgePastGate_ : bridge_, nullptr, 0, status);
}

void tFpgaDownloadManagerWithBitfileQrt5::program(nVQK9K_1_1::iIoAccessor* bridge,
                                                  const void* data, uint64_t size,
                                                  nVQKORAS100::tStatus& status) {
  if (status.isFatal() || bridge == nullptr) return;
  // The port is disabled only if the FPGA is programmed before the change, and enabled only if it
  // is programmed afterwards. After un-programming, the second query should answer no, and the
  // port is then not enabled here.
  if (boardManager_->isFpgaProgrammed(status)) boardManager_->disableIOPort2(status);
  qrt5FpgaProgram(bridge, data, size, status);
  if (boardManager_->isFpgaProgrammed(status)) boardManager_->enableIOPort2(status);
}

void tFpgaDownloadManagerWithBitfileQrt5::downloadToFlash(const void*, uint64_t,
                                                          nVQKORAS100::tStatus& status) {
  if (status.isNotFatal()) VQ_SET_CODE(status, kStatusNotOnThisBoard);
}

void tFpgaDownloadManagerWithBitfileQrt5::unprogramFpga(nVQKORAS100::tStatus& status) {
  // Also virtual, but the DMA override hands null data back to the register path, so
  // un-programming needs no channel in either manager.
  download(nullptr, 0, status);
}

}  // namespace nQrt5
}  // namespace nPci
}  // namespace nGlemm
}  // namespace nFpgaDownloadManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
