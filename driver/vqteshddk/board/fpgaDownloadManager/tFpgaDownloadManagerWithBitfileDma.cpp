#include "vqteshddk/board/fpgaDownloadManager/tFpgaDownloadManagerWithBitfileDma.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/kix/nVQKIX_time.h"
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
using nVQKORA000::tGLEMMSGL;
using nVQKORA000::tTimebasePrecise;

namespace {

// n entries {data word, control word} from n 4-byte groups; written as
// plain word stores so that the compiler can vectorise the loop. Little-
// endian packing is the host's own byte order.
// Entries start 8-byte aligned in link memory.
void appendProgrammingEntries(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t n) {
  constexpr uint32_t kControl =
      kit::kRegProgramData | tGLEMMSGL::kRegisterWrite | tGLEMMSGL::kFillWidth32;
  auto* words = reinterpret_cast<uint32_t*>(__builtin_assume_aligned(out, 8));
  // A 64-bit index: with 2 * k in 32 bits (which could wrap) the stores are
  // not provably contiguous and the loop stays scalar.
  for (uint64_t k = 0; k < n; ++k) {
    uint32_t packed;
    __builtin_memcpy(&packed, in + 4 * k, 4);
    words[2 * k] = reverseBitsPerByte(packed);
    words[2 * k + 1] = kControl;
  }
}

}  // namespace

void buildProgrammingList(tGLEMMSGL& list, const void* data, uint64_t size,
                          nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (size > 0xFFFFFFFFull) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint64_t words = size / 4;
  // Entries go straight into the link memory, a link's worth at a time.
  for (uint64_t i = 0; i < words;) {
    const tGLEMMSGL::tFillSpan span = list.openFillSpan(status);
    if (span.at == nullptr) return;
    const uint64_t left = words - i;
    const uint32_t n = left < span.entries ? static_cast<uint32_t>(left) : span.entries;
    appendProgrammingEntries(bytes + 4 * i, span.at, n);
    list.closeFillSpan(n);
    i += n;
  }
  for (uint64_t i = words * 4; i < size; ++i) {
    list.addFillEntry(kit::kRegProgramData, reverseBits(bytes[i]), 1, status);
  }
  if (status.isFatal()) return;
  list.terminate();
  list.commit();
}

namespace nGlemm {
namespace nPci {
namespace nQrt5 {

using nFunction::nFifo::tDmaChannelGlemm;

tFpgaDownloadManagerWithBitfileDma::tFpgaDownloadManagerWithBitfileDma(
    nBoardManager::iBoardManager* boardManager, nVQKORA000::tDMAConfiguration* configuration,
    uint32_t channel, uint32_t timeoutMs, nVQKORAS100::tStatus& status)
    : tFpgaDownloadManagerWithBitfileQrt5(boardManager, status),
      reservation_(nullptr),
      channel_(nullptr),
      channelNumber_(channel),
      timeoutMs_(timeoutMs),
      channelHeld_(false) {
  if (status.isFatal()) return;
  if (bridge_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    return;
  }
  const uint32_t count = kit::getDmaChannelCount(bridge_, status);
  reservation_ = new (VQ_NEW_ARGS(status)) nFifoManager::tChannelReservation(count, status);
  channel_ = new (VQ_NEW_ARGS(status))
      tDmaChannelGlemm(bridge_, reservation_, channel, tDmaChannelGlemm::kHostToDevice, 8, status);
  if (status.isNotFatal()) {
    writeList_.initialize(configuration, channel_->getLinkSize(status), status);
  }
  if (status.isFatal()) {
    delete channel_;
    channel_ = nullptr;
    delete reservation_;
    reservation_ = nullptr;
  }
}

tFpgaDownloadManagerWithBitfileDma::~tFpgaDownloadManagerWithBitfileDma() {
  // The device goes away: one more stop, then the list is freed with the
  // manager whatever the channel answers.
  stopHeldChannel();
  delete channel_;
  delete reservation_;
}

void tFpgaDownloadManagerWithBitfileDma::setBridgePastGate(nVQK9K_1_1::iIoAccessor* bridge) {
  bridgePastGate_ = bridge;
  if (channel_ != nullptr) channel_->setStopAccess(bridge);
}

void tFpgaDownloadManagerWithBitfileDma::download(const void* data, uint64_t size,
                                                  nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (data == nullptr) {
    registerPath(nullptr, 0, status);
    return;
  }
  if (!isProgrammableSize(size)) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  if (boardManager_->isFpgaProgrammed(status)) boardManager_->disableIOPort2(status);
  transfer(data, size, status);
  boardManager_->enableIOPort2(status);
}

void tFpgaDownloadManagerWithBitfileDma::transfer(const void* data, uint64_t size,
                                                  nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (channel_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidForDevice);
    return;
  }
  // Refused before any list is built or any register written.
  if (size > 0xFFFFFFFFull) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  // A channel that may still fetch the last list is stopped first; the list
  // is neither rebuilt nor freed under it.
  if (!stopHeldChannel()) {
    VQ_SET_CODE(status, kStatusHardwareFault);
    return;
  }
  writeList_.reset();
  channel_->reserve(status);
  const bool reserved = status.isNotFatal();
  buildProgrammingList(writeList_, data, size, status);
  channel_->configure(writeList_.getFirstLinkAddress(), writeList_.getFirstLinkSize(), status);
  if (status.isNotFatal()) {
    bridge_->write32(kit::kRegBitstreamSize, static_cast<uint32_t>(size), status);
    bridge_->write32(kit::kRegProgramCommand, 1, status);
    bool ready = false;
    {
      nVQKORA000::tTimeout<nVQKORA000::tTimeWasterYield, tTimebasePrecise> deadline(timeoutMs_,
                                                                                  kMillisecond);
      while ((bridge_->read32(kit::kRegProgramStatus, status) & kit::kReadyToProgram) == 0 &&
             status.isNotFatal() && !deadline.isExpired()) {
        nVQKIX200_yield();
      }
      ready = (bridge_->read32(kit::kRegProgramStatus, status) & kit::kReadyToProgram) != 0;
    }
    if (!ready) {
      if (status.isNotFatal()) {
        VQ_SET_CODE(status, kStatusHardwareFault);
        kit::printHardwareFault("timed out waiting for ReadyToProgram");
      }
    } else {
      channel_->start(status);
      const uint32_t end = kit::kProgrammingDone | kit::kProgrammingFailed;
      nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSpin, tTimebasePrecise> deadline(timeoutMs_,
                                                                                 kMillisecond);
      const uint32_t pause = 10000 / nVQKIX100_getTimerInterval() + 1;
      while ((bridge_->read32(kit::kRegProgramStatus, status) & end) == 0 &&
             status.isNotFatal() && !deadline.isExpired()) {
        nVQKIX100_sleepTimeout(pause);
      }
      const uint32_t last = bridge_->read32(kit::kRegProgramStatus, status);
      if (status.isNotFatal() && (last & end) == 0) {
        VQ_SET_CODE(status, kStatusHardwareFault);
        kit::printHardwareFault("timed out waiting for ProgrammingDone or ProgrammingFailed");
      } else if (status.isNotFatal() && (last & kit::kProgrammingFailed) != 0) {
        VQ_SET_CODE(status, kStatusHardwareFault);
        kit::printHardwareFault("programming failed");
      }
      // The stop's error is not the download's; but an unconfirmed stop
      // leaves the list to the channel, which may still read it.
      nVQKORAS100::tStatus scratch;
      channel_->stop(scratch);
      if (scratch.isFatal()) {
        channelHeld_ = true;
        return;
      }
    }
  }
  releaseChannel(reserved);
}

bool tFpgaDownloadManagerWithBitfileDma::stopHeldChannel() {
  if (!channelHeld_) return true;
  nVQKORAS100::tStatus scratch;
  channel_->stop(scratch);
  if (scratch.isFatal()) return false;
  channelHeld_ = false;
  releaseChannel(true);
  return true;
}

void tFpgaDownloadManagerWithBitfileDma::releaseChannel(bool reserved) {
  nVQKORAS100::tStatus scratch;
  if (reserved) channel_->unconfigure(scratch);
  channel_->release(scratch);
  writeList_.reset();
}

}  // namespace nQrt5
}  // namespace nPci
}  // namespace nGlemm
}  // namespace nFpgaDownloadManager
}  // namespace nBoard
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
