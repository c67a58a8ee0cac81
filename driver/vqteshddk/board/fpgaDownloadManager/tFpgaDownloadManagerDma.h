// The DMA download manager with the name-based entry for the FPGA's child
// driver.
#pragma once
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerLegacySupport.h"
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerWithBitfileDma.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFpgaDownloadManager {
namespace nGlemm {
namespace nPci {
namespace nQrt5 {

// Joins the DMA manager to the name-based entry: a named call enters through the legacy support
// base, is matched to a target in legacyDownload or legacyUpload, and returns through the private
// iLegacyTargets overrides to the manager's own methods. The object is therefore its own target.
class tFpgaDownloadManagerDma
    : public tFpgaDownloadManagerWithBitfileDma,
      private iLegacyTargets,
      public tFpgaDownloadManagerLegacySupport<tFpgaDownloadManagerDma> {
 public:
  // The support base stores this object as iLegacyTargets, a base that is already constructed by
  // then because bases are built in declaration order.
  tFpgaDownloadManagerDma(nBoardManager::iBoardManager* boardManager,
                          nVQKORA000::tDMAConfiguration* configuration, uint32_t channel,
                          uint32_t timeoutMs, nVQKORAS100::tStatus& status)
      : tFpgaDownloadManagerWithBitfileDma(boardManager, configuration, channel, timeoutMs,
                                           status),
        tFpgaDownloadManagerLegacySupport<tFpgaDownloadManagerDma>(this) {}

  // The name-based download is reached through this pointer, since the using-declaration below
  // makes the plain name mean the data-and-size form. The result is part of this object and must
  // not be deleted separately.
  tFpgaDownloadManagerLegacySupport<tFpgaDownloadManagerDma>* getLegacySupport() { return this; }
  using tFpgaDownloadManagerWithBitfileDma::download;

 private:
  void programFpga(const void* data, uint64_t size, nVQKORAS100::tStatus& status) override {
    download(data, size, status);
  }
  void programFlash(const void* data, uint64_t size, nVQKORAS100::tStatus& status) override {
    downloadToFlash(data, size, status);
  }
  void writeAutoLoad(uint8_t value, nVQKORAS100::tStatus& status) override {
    setAutoLoad(value, status);
  }
  // The inherited getAutoLoad sets kStatusNotOnThisBoard and leaves value as it was.
  void readAutoLoad(uint8_t& value, nVQKORAS100::tStatus& status) override {
    getAutoLoad(value, status);
  }
};

}  // namespace nQrt5
}  // namespace nPci
}  // namespace nGlemm
}  // namespace nFpgaDownloadManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
