// FPGA configuration by a bridge DMA channel that writes the image from a
// prepared list of register-write entries into the data register.
#pragma once
#include <stdint.h>

#include "vqkora/GLEMM/tGLEMMSGL.h"
#include "vqkora/dma/tDMAConfiguration.h"
#include "vqteshddk/board/fifoManager/tChannelReservation.h"
#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerWithBitfileQrt5.h"
#include "vqteshddk/function/fifo/tDmaChannelGlemm.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nBoard {
namespace nFpgaDownloadManager {

// The image as register-write entries of the data register: one per
// 4-byte group, one per remaining byte; terminated and committed.
void buildProgrammingList(nVQKORA000::tGLEMMSGL& list, const void* data, uint64_t size,
                          nVQKORAS100::tStatus& status);

namespace nGlemm {
namespace nPci {
namespace nQrt5 {

class tFpgaDownloadManagerWithBitfileDma : public tFpgaDownloadManagerWithBitfileQrt5 {
 public:
  tFpgaDownloadManagerWithBitfileDma(nBoardManager::iBoardManager* boardManager,
                                     nVQKORA000::tDMAConfiguration* configuration,
                                     uint32_t channel, uint32_t timeoutMs,
                                     nVQKORAS100::tStatus& status);
  ~tFpgaDownloadManagerWithBitfileDma() override;
  void download(const void* data, uint64_t size, nVQKORAS100::tStatus& status) override;

  // For tests and the board kit's benchmarks: the list of the last build.
  const nVQKORA000::tGLEMMSGL& getWriteList() const { return writeList_; }
  // A stop of the channel was not confirmed: the channel still holds the
  // write list, which stays allocated until a stop is confirmed.
  bool isChannelHeld() const { return channelHeld_; }
  // The bridge window past the device's gate (not owned): the channel's
  // stop and unprogramPastGate reach the board through it after a fatal
  // board status has closed the gate.
  void setBridgePastGate(nVQK9K_1_1::iIoAccessor* bridge);

 protected:
  void transfer(const void* data, uint64_t size, nVQKORAS100::tStatus& status);
  // Stops the held channel; on a confirmed stop gives the channel and the
  // write list back. Answers whether the channel is free.
  bool stopHeldChannel();
  void releaseChannel(bool reserved);
  void registerPath(const void* data, uint64_t size, nVQKORAS100::tStatus& status) {
    tFpgaDownloadManagerWithBitfileQrt5::download(data, size, status);
  }

  nFifoManager::tChannelReservation* reservation_;
  nFunction::nFifo::tDmaChannelGlemm* channel_;
  nVQKORA000::tGLEMMSGL writeList_;
  uint32_t channelNumber_;
  uint32_t timeoutMs_;
  bool channelHeld_;
};

}  // namespace nQrt5
}  // namespace nPci
}  // namespace nGlemm
}  // namespace nFpgaDownloadManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
