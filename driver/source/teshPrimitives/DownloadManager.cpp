/*
 * Brackets the base's DMA download with the device's reconfiguration hooks and keeps it apart from
 * un-programming. A download runs prepareFpgaReconfig, the size check, un-programming, the base's
 * download and finishFpgaReconfig; a fatal status skips the middle steps but not the last. lock_
 * is recursive because download holds it while unprogramFpga takes it again.
 */
#include "source/teshPrimitives/DownloadManager.h"

#include "vqkora/status/statusCodes.h"
#include "vqteshddk/board/fpgaDownloadManager/bitfileWords.h"

namespace vqzorvikkbd {

DownloadManager::DownloadManager(iBoardDevice* device,
                                 nVQTESHDDK_4_0::nBoard::nBoardManager::iBoardManager* boardManager,
                                 uint32_t channel, uint32_t timeoutMs,
                                 nVQKORAS100::tStatus& status)
    : tFpgaDownloadManagerDma(boardManager,
                              device != nullptr ? device->getDMAConfiguration() : nullptr,
                              channel, timeoutMs, status),
      device_(device) {
  lock_.create(status);
}

DownloadManager::~DownloadManager() {}

void DownloadManager::download(const void* data, uint64_t size, nVQKORAS100::tStatus& status) {
  device_->prepareFpgaReconfig(status);
  // Refused while the FPGA still holds its image.
  if (status.isNotFatal() && data != nullptr &&
      !nVQTESHDDK_4_0::nBoard::nFpgaDownloadManager::isProgrammableSize(size)) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
  }
  if (status.isNotFatal() && lock_.isCreated()) {
    nVQKORA000::tRecursiveMutexGuard guard(lock_);
    unprogramFpga(status);
    tFpgaDownloadManagerWithBitfileDma::download(data, size, status);
  }
  device_->finishFpgaReconfig(status);
}

void DownloadManager::unprogramFpga(nVQKORAS100::tStatus& status) {
  if (status.isFatal() || !lock_.isCreated()) return;
  nVQKORA000::tRecursiveMutexGuard guard(lock_);
  // The qualified call reaches the base with no data, which un-programs. This class's own download
  // would come straight back here and run the device hooks as well.
  tFpgaDownloadManagerWithBitfileDma::download(nullptr, 0, status);
}

void DownloadManager::unprogramFpgaPastGate(nVQKORAS100::tStatus& status) {
  // An already fatal status makes this do nothing, so a caller reacting to a fatal error must pass
  // a fresh one.
  if (status.isFatal() || !lock_.isCreated()) return;
  nVQKORA000::tRecursiveMutexGuard guard(lock_);
  unprogramPastGate(status);
}

}  // namespace vqzorvikkbd
