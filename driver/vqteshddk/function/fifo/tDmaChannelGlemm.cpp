/*
 * Drives one DMA channel through a register window cut out of the bridge's own. The constructor
 * works out where that window lies; configure then stores the first link's address and size, and
 * start writes them to the channel, so configure has to come before start. Without a window the
 * register methods return quietly and set no code. Stopping has its own access path, which can go
 * round the channel window, and keeps its result on a scratch status so that an earlier error does
 * not prevent it.
 */
#include "vqteshddk/function/fifo/tDmaChannelGlemm.h"

#include "vqkora/cppNewDelete/newDelete.h"
#include "vqkora/kix/nVQKIX_thread.h"
#include "vqkora/status/statusCodes.h"
#include "vqkora/time/tTimeout.h"
#include "vqteshddk/base/glemm/boardKitCodes.h"
#include "vqteshddk/base/glemm/glemmBridge.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nFifo {

using nVQKORA000::kMillisecond;
using nVQKORA000::tTimebasePrecise;

tDmaChannelGlemm::tDmaChannelGlemm(nVQK9K_1_1::iIoAccessor* bridge,
                                   nBoard::nFifoManager::tChannelReservation* reservation,
                                   uint32_t channel, uint32_t direction, uint32_t elementCode,
                                   nVQKORAS100::tStatus& status)
    : firstLinkSize_(0),
      firstLinkAddress_(0),
      linkSize_(1),
      channel_(channel),
      direction_(direction),
      bridge_(bridge),
      window_(nullptr),
      windowOffset_(0),
      stopAccess_(nullptr),
      reservation_(reservation) {
  if (status.isFatal()) return;
  if (elementCode < 1 || elementCode > 8) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  // A null bridge is accepted without a code: the object then has no window and reports a link
  // size of 1.
  if (bridge_ == nullptr) return;
  const uint32_t caps = bridge_->read32(nGlemm::kRegDmaCapabilities, status);
  const uint32_t shift = nGlemm::windowShiftOf(caps);
  linkSize_ = nGlemm::linkSizeOf(caps);
  // Channel windows lie side by side, each 1 << shift bytes long. With a shift of 8 and a channel
  // 0 offset of 0x1000, channel 3 starts at 0x300 + 0x1000 = 0x1300 and spans 256 bytes.
  const uint32_t offset = (channel << shift) + bridge_->read32(nGlemm::kRegChannel0Offset, status);
  if (!nGlemm::channelWindowFits(bridge_, offset, 1ull << shift, status)) return;
  windowOffset_ = offset;
  window_ = new (VQ_NEW_ARGS(status)) nIoAccessor::tIoAccessorShift(bridge_, offset, 1ull << shift);
  if (window_ == nullptr) return;
  // Dropping the object here keeps the rule that a non-null window_ was set up without an error.
  if (status.isFatal()) {
    delete window_;
    window_ = nullptr;
  }
}

tDmaChannelGlemm::~tDmaChannelGlemm() { delete window_; }

void tDmaChannelGlemm::reserve(nVQKORAS100::tStatus& status) {
  if (status.isFatal()) return;
  if (reservation_ == nullptr) {
    VQ_SET_CODE(status, nVQKORA000::kStatusInvalidArgument);
    return;
  }
  reservation_->reserve(channel_, status);
}

void tDmaChannelGlemm::release(nVQKORAS100::tStatus& status) {
  if (reservation_ != nullptr) reservation_->release(channel_, status);
}

void tDmaChannelGlemm::configure(uint64_t linkAddress, uint32_t linkSize,
                                 nVQKORAS100::tStatus& status) {
  if (status.isFatal() || window_ == nullptr) return;
  firstLinkAddress_ = linkAddress;
  firstLinkSize_ = linkSize;
  const uint32_t control = window_->read32(kRegControl, status);
  // Clears bits 0, 1, 8 and 9, then sets bit 1, and leaves the other bits as read: 0x0F0F becomes
  // 0x0C0E.
  window_->write32(kRegControl, (control & ~0x303u) | 2, status);
}

void tDmaChannelGlemm::unconfigure(nVQKORAS100::tStatus&) {
  // Only the stored values are forgotten; the channel's registers are not written, so this does
  // not stop a running channel.
  firstLinkAddress_ = 0;
  firstLinkSize_ = 0;
}

void tDmaChannelGlemm::start(nVQKORAS100::tStatus& status) {
  if (status.isFatal() || window_ == nullptr) return;
  window_->write64(kRegLinkAddress, firstLinkAddress_, status);
  window_->write32(kRegLinkSize, firstLinkSize_, status);
  window_->write32(kRegCommand, kCommandStart, status);
  // The value is not used. Reading back pushes earlier posted writes out to the device before the
  // wait begins.
  window_->read32(kRegFlush, status);
  nVQKORA000::tTimeout<nVQKORA000::tTimeWasterYield, tTimebasePrecise> deadline(1000,
                                                                              kMillisecond);
  bool started = false;
  while (status.isNotFatal()) {
    // Expiry is sampled before the register is read, so a thread that was held off past the
    // deadline still takes one last look at the status.
    const bool expired = deadline.isExpired();
    if ((window_->read32(kRegStatus, status) & kStarted) != 0) {
      // A failed read can deliver any bits, so the started bit counts only while the status is
      // good.
      started = status.isNotFatal();
      break;
    }
    if (expired) break;
    nVQKIX200_yield();
  }
  if (!started) {
    stop(status);
    VQ_SET_CODE(status, kStatusHardwareFault);
  }
}

uint32_t tDmaChannelGlemm::readForStop(uint32_t reg, nVQKORAS100::tStatus& status) {
  // stopAccess_ addresses the whole bridge window, so the channel's offset is added: register 0x58
  // of a channel at 0x1300 is read at 0x1358. window_ adds that offset by itself.
  if (stopAccess_ != nullptr) return stopAccess_->read32(windowOffset_ + reg, status);
  return window_->read32(reg, status);
}

void tDmaChannelGlemm::writeForStop(uint32_t reg, uint32_t value, nVQKORAS100::tStatus& status) {
  if (stopAccess_ != nullptr) {
    stopAccess_->write32(windowOffset_ + reg, value, status);
  } else {
    window_->write32(reg, value, status);
  }
}

// Polls the command register for up to a second. Bit 1 written there is the stop command, and read
// back it means stopped. The last read after the loop catches a stop that came in just at the
// deadline, and the status check keeps a failed read from passing as stopped.
bool tDmaChannelGlemm::waitStopped(nVQKORAS100::tStatus& status) {
  nVQKORA000::tTimeout<nVQKORA000::tTimeWasterSpin, tTimebasePrecise> deadline(1000,
                                                                             kMillisecond);
  while ((readForStop(kRegCommand, status) & kStopped) == 0 && status.isNotFatal() &&
         !deadline.isExpired()) {
  }
  return (readForStop(kRegCommand, status) & kStopped) != 0 && status.isNotFatal();
}

void tDmaChannelGlemm::stop(nVQKORAS100::tStatus& status) {
  if (window_ == nullptr) return;
  nVQKORAS100::tStatus scratch;
  // Only a host-to-device channel is commanded at once; the other direction is first given the
  // full wait to stop by itself.
  if (direction_ == kHostToDevice) writeForStop(kRegCommand, kCommandStop, scratch);
  if (!waitStopped(scratch)) {
    // A failed register access is reported as itself: the channel may
    // have stopped, nobody could read it.
    if (scratch.isNotFatal()) VQ_SET_CODE(status, kStatusHardwareFault);
    // Last attempt for either direction. Its result is dropped, so the first failure is still
    // reported even if the channel stops now.
    nVQKORAS100::tStatus again;
    writeForStop(kRegCommand, kCommandStop, again);
    waitStopped(again);
  }
  status.merge(scratch);
}

void tDmaChannelGlemm::halt(nVQKORAS100::tStatus& status) {
  if (window_ == nullptr) return;
  nVQKORAS100::tStatus scratch;
  writeForStop(kRegCommand, kCommandStop, scratch);
  if (!waitStopped(scratch)) VQ_SET_CODE(scratch, kStatusHardwareFault);
  status.merge(scratch);
}

uint64_t tDmaChannelGlemm::getTransferCount(nVQKORAS100::tStatus& status) {
  if (status.isFatal() || window_ == nullptr) return 0;
  // The two halves are read one after the other while the channel moves
  // bytes: a carry between them shows as a changed high word.
  uint64_t high = window_->read32(kRegCountHigh, status);
  for (;;) {
    const uint64_t low = window_->read32(kRegCountLow, status);
    const uint64_t again = window_->read32(kRegCountHigh, status);
    // Equal high words prove that low belongs to them. If the count goes from 0xFFFFFFFF to
    // 0x100000000 after the first read, high is 0 and low is 0, but again is 1; the next round
    // then returns 0x100000000 instead of 0. A fatal status also ends the loop.
    if (again == high || status.isFatal()) return (high << 32) | low;
    high = again;
  }
}

void tDmaChannelGlemm::resetTransferCount(nVQKORAS100::tStatus& status) {
  if (status.isFatal() || window_ == nullptr) return;
  window_->write32(kRegCommand, kCommandResetCount, status);
}

bool tDmaChannelGlemm::hasError(nVQKORAS100::tStatus& status) {
  // False is also the answer when nothing could be read, so the caller has to look at status as
  // well.
  if (status.isFatal() || window_ == nullptr) return false;
  return (window_->read32(kRegStatus, status) & kChannelFault) != 0;
}

bool tDmaChannelGlemm::readStatusBit26(nVQKORAS100::tStatus& status) {
  if (status.isFatal() || window_ == nullptr) return false;
  return (window_->read32(kRegStatus, status) & kStatusBit26) != 0;
}

}  // namespace nFifo
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
