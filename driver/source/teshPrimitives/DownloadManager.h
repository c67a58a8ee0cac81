// This board's download manager: every download is bracketed by the
// device's reconfiguration hooks, and downloads and un-programming run
// one at a time.
#pragma once
#include "source/teshPrimitives/iBoardDevice.h"
#include "vqkora/synchronization/tMutex.h"
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerDma.h"

namespace vqzorvikkbd {

class DownloadManager
    : public nVQTESHDDK_4_0::nBoard::nFpgaDownloadManager::nGlemm::nPci::nQrt5::
          tFpgaDownloadManagerDma {
 public:
  static constexpr uint32_t kChannel = 0;
  static constexpr uint32_t kTimeoutMs = 60000;

  DownloadManager(iBoardDevice* device,
                  nVQTESHDDK_4_0::nBoard::nBoardManager::iBoardManager* boardManager,
                  uint32_t channel, uint32_t timeoutMs, nVQKORAS100::tStatus& status);
  ~DownloadManager() override;

  void download(const void* data, uint64_t size, nVQKORAS100::tStatus& status) override;
  // The child driver's name-based entry stays reachable beside it.
  using nVQTESHDDK_4_0::nBoard::nFpgaDownloadManager::tFpgaDownloadManagerLegacySupport<
      nVQTESHDDK_4_0::nBoard::nFpgaDownloadManager::nGlemm::nPci::nQrt5::
          tFpgaDownloadManagerDma>::download;
  // Also called on a fatal board status without the device's request
  // mutex: the manager's own lock keeps it from resetting or freeing the
  // write list under a running channel.
  void unprogramFpga(nVQKORAS100::tStatus& status) override;
  // The fatal board status's un-programming, after it closed the gate:
  // past the gate, under the same lock.
  void unprogramFpgaPastGate(nVQKORAS100::tStatus& status);

 private:
  iBoardDevice* device_;
  nVQKORA000::tRecursiveMutex lock_;
};

}  // namespace vqzorvikkbd
