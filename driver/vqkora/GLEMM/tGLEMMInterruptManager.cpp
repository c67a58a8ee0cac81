/*
 * Handles the bridge's interrupt in two ways: the base class reads status and queue words from
 * registers, while the derived class reads them from a memory area the bridge fills by DMA. In
 * both, claimInterrupt decides whether the interrupt belongs to this device, dequeueInterrupt
 * returns one word per call and 0 when none is left, and reenableInterrupt opens the next round.
 */
#include "vqkora/GLEMM/tGLEMMInterruptManager.h"

#include "vqkora/dma/memoryFences.h"
#include "vqkora/kix/nVQKIX_dma.h"
#include "vqkora/status/statusCodes.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// Register mode

tGLEMMInterruptManager::tGLEMMInterruptManager(const tGLEMMRegisterWindow* window,
                                               bool messageSignalled)
    : window_(window), messageSignalled_(messageSignalled ? 1 : 0) {
  write32(kControl, kAllCleared);
}

tGLEMMInterruptManager::~tGLEMMInterruptManager() { write32(kControl, kOutputOff); }

void tGLEMMInterruptManager::deactivate() { write32(kControl, kOutputOff); }

void tGLEMMInterruptManager::reactivate() { write32(kControl, kAllCleared); }

bool tGLEMMInterruptManager::claimInterrupt() {
  // A message-signalled interrupt is not shared with other devices, so there is nothing to ask and
  // the output stays on.
  if (messageSignalled_ != 0) return true;
  const uint32_t status = read32(kRegisterStatus);
  // All ones: a device that no longer answers.
  if ((status & 0x80000000u) == 0 || status == 0xFFFFFFFFu) return false;
  write32(kControl, kOutputOff);
  return true;
}

// Each tested condition picks one bit of a pair, so the value names a state for all five. Mask 0
// gives 0x54000500, and mask 0x1000200 gives 0xA4000600.
uint32_t tGLEMMInterruptManager::controlValue(uint32_t mask) {
  uint32_t value = mask != 0 ? 0x80000000u : 0x40000000u;
  value |= (mask & 0x1000000u) != 0 ? 0x20000000u : 0x10000000u;
  value |= (mask & 0x2000000u) != 0 ? 0x08000000u : 0x04000000u;
  value |= (mask & 0x800u) != 0 ? 0x800u : 0x400u;
  value |= (mask & 0x200u) != 0 ? 0x200u : 0x100u;
  return value;
}

void tGLEMMInterruptManager::configureInterrupt(uint32_t mask) {
  write32(kControl, controlValue(mask));
}

uint32_t tGLEMMInterruptManager::dequeueInterrupt() {
  const uint32_t word = read32(kRegisterQueue);
  return word == 0xFFFFFFFFu ? 0 : word;
}

void tGLEMMInterruptManager::reenableInterrupt() {
  // In message-signalled mode claimInterrupt did not turn the output off.
  if (messageSignalled_ == 0) write32(kControl, kOutputOn);
}

// Status-area mode

tGLEMMInterruptManagerISP::tGLEMMInterruptManagerISP(
    const tGLEMMRegisterWindow* window, tDMAConfiguration* configuration, uint32_t statusWords,
    uint32_t queuePairs, bool messageSignalled, nVQKORAS100::tStatus& status)
    : tGLEMMInterruptManager(window, messageSignalled),
      pageList_{0, 0, 0},
      map_(configuration, status),
      area_(nullptr),
      queueWords_(2 * queuePairs),
      readIndex_(0),
      active_(0),
      configuration_(configuration),
      areaSize_(8 * (statusWords + queuePairs)) {
  if (status.isFatal()) return;
  configuration_->allocateDMABuffer(pageList_, areaSize_, kAreaFlags, status, 8);
  if (status.isFatal()) return;
  area_ = static_cast<volatile uint32_t*>(nVQKIX220_tPageList_mapToKernel(pageList_.kixHandle()));
  if (area_ == nullptr) {
    VQ_SET_CODE(status, kStatusOutOfMemory);
    return;
  }
  map_.map(pageList_, 0, areaSize_, tDirectDMAMap::kFromDevice, status);
  if (status.isFatal()) return;
  // The buffer is handed to the device before startArea tells the bridge its address.
  map_.prepareForDMA();
  startArea();
}

tGLEMMInterruptManagerISP::~tGLEMMInterruptManagerISP() {
  // The bridge must stop writing to the area before its memory is unmapped and freed.
  if (active_ != 0) stopArea();
  map_.unmap();
  if (area_ != nullptr) {
    nVQKIX220_tPageList_unmapFromKernel(pageList_.kixHandle(), const_cast<uint32_t*>(area_));
    area_ = nullptr;
  }
  configuration_->freeDMABuffer(pageList_);
}

void tGLEMMInterruptManagerISP::startArea() {
  // Only an area that was built can run (a failed construction leaves none).
  if (area_ == nullptr || map_.numSGLSegments() == 0) return;
  readIndex_ = 0;
  map_.resetSGLIterator();
  // The area is switched off while its address and clear words change, and switched on again by
  // the last write to this register.
  write32(kAreaControl, 0);
  for (uint64_t i = 0; i < 8; ++i) write64(kAreaClearWords + 8 * i, 0);
  write64(kAreaAddress, map_.nextSGLSegment().busAddress);
  // The low part is the area without its queue, 8 bytes per status word. With 4 status words and
  // 16 pairs the area has 160 bytes and the queue 32 words, so the value is 32 + 0x8000 + 0x10000
  // = 0x18020.
  write32(kAreaControl, (areaSize_ - 4 * queueWords_) | (queueWords_ << 10) | 0x10000u);
  write32(kControl, 1);
  active_ = 1;
}

void tGLEMMInterruptManagerISP::stopArea() {
  write32(kAreaControl, 0);
  (void)read32(kAreaControl);   // makes the write reach the bridge
  active_ = 0;
}

void tGLEMMInterruptManagerISP::deactivate() {
  write32(kControl, kOutputOff);
  stopArea();
}

void tGLEMMInterruptManagerISP::reactivate() {
  write32(kControl, kAllCleared);
  startArea();
}

bool tGLEMMInterruptManagerISP::claimInterrupt() {
  if (messageSignalled_ != 0) return true;
  const uint32_t control = read32(kControl);
  // A device that no longer answers reads as all ones and is refused as well, because bit 0 is
  // set.
  if ((control & 0x80000000u) == 0 || (control & 1u) != 0) return false;
  write32(kControl, kOutputOff);
  return true;
}

uint32_t tGLEMMInterruptManagerISP::dequeueInterrupt() {
  if (area_ == nullptr || readIndex_ >= queueWords_) return 0;
  // Once per round, before the first word: the DMA is completed for the processor, and the fence
  // keeps the reads of the area behind that step.
  if (readIndex_ == 0) {
    map_.completeDMA(tDirectDMAMap::kAllBytes);
    loadFence();
  }
  return area_[readIndex_++];
}

void tGLEMMInterruptManagerISP::reenableInterrupt() {
  map_.prepareForDMA();
  // Makes the next dequeueInterrupt complete the DMA again and start at the first word.
  readIndex_ = 0;
  // Otherwise the first word of this round could be taken for a new one.
  if (area_ != nullptr) area_[0] = 0;
  // Comes last, since a new interrupt may follow at once; unlike in register mode, it is written
  // for message-signalled interrupts too.
  write32(kControl, 0x80000001u);
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
