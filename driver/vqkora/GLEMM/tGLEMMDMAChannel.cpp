/*
 * Drives one DMA channel through its register window. Each constructor that gets a window resets
 * the channel through setWindow; setMode and configure then prepare register 0x54, and start
 * launches the first link. The running flag is kept in software: start sets it, while reset and an
 * ending interrupt status clear it.
 */
#include "vqkora/GLEMM/tGLEMMDMAChannel.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

tGLEMMRegisterWindow tGLEMMDMAChannel::channelWindow(const tGLEMMRegisterWindow& bar0,
                                                     uint32_t channel) {
  const uint32_t shift = (glemmRead32(bar0.address, 0x0C) >> 16) & 0xF;
  // With a shift of 8 and 0x1000 in register 0x1C, channel 2 starts at 0x1200 and its window is
  // 0x100 bytes long.
  const uint32_t offset = glemmRead32(bar0.address, 0x1C) + (channel << shift);
  return tGLEMMRegisterWindow{bar0.address + offset, 1ull << shift};
}

tGLEMMDMAChannel::tGLEMMDMAChannel(const tGLEMMRegisterWindow& bar0, uint32_t channel)
    : base_(0), size_(0), running_(0), channel_(channel), mode_(0) {
  const tGLEMMRegisterWindow w = channelWindow(bar0, channel);
  setWindow(w.address, w.size);
}

tGLEMMDMAChannel::tGLEMMDMAChannel(uint64_t base, uint64_t size, uint32_t channel)
    : base_(0), size_(0), running_(0), channel_(channel), mode_(0) {
  setWindow(base, size);
}

tGLEMMDMAChannel::tGLEMMDMAChannel(const tGLEMMRegisterWindow& bar0, uint32_t channel,
                                   nVQKORAS100::tStatus& status)
    : base_(0), size_(0), running_(0), channel_(channel), mode_(0) {
  // With an error already present no register is touched, and base and size stay 0.
  if (status.isFatal()) return;
  const tGLEMMRegisterWindow w = channelWindow(bar0, channel);
  setWindow(w.address, w.size);
}

tGLEMMDMAChannel::~tGLEMMDMAChannel() {}

void tGLEMMDMAChannel::reset() {
  // Register 0x54 is overwritten below, so the remembered mode must go too, or setMode would skip
  // writing the same mode again.
  mode_ = 0;
  glemmWrite32(base_, 0x54, 1);
  glemmWrite32(base_, 0x58, 2);
  glemmWrite32(base_, 0x54, 2);
  running_ = 0;
}

void tGLEMMDMAChannel::reactivate() { reset(); }

void tGLEMMDMAChannel::setWindow(uint64_t base, uint64_t size) {
  base_ = base;
  size_ = size;
  reset();
}

void tGLEMMDMAChannel::deactivate() { glemmWrite32(base_, 0x58, 2); }

void tGLEMMDMAChannel::setMode(uint32_t mode) {
  if (mode == mode_) return;
  mode_ = mode;
  // Replaces bits 24 to 27, 15, 13 and 12, none of which configure clears.
  glemmWrite32(base_, 0x54, (glemmRead32(base_, 0x54) & 0xF0FF4FFFu) | mode);
}

void tGLEMMDMAChannel::start(const tLink& firstLink, bool resetCount) {
  glemmWrite64(base_, 0x48, firstLink.busAddress);
  glemmWrite32(base_, 0x50, firstLink.size);
  // Set before the start command, so that an interrupt arriving right after it can clear the flag
  // without being overwritten.
  running_ = 1;
  glemmWrite32(base_, 0x58, resetCount ? 5 : 1);
}

void tGLEMMDMAChannel::configure(uint32_t bits, uint32_t a, uint64_t b, uint32_t c, uint64_t d) {
  const uint32_t old = glemmRead32(base_, 0x54);
  // The bits also choose the parameters to write: 0x400000 stores a, b and c, while 0x40000 stores
  // a and d. Register 0x54 comes last, when they are in place.
  if ((bits & 0x440000u) != 0) glemmWrite32(base_, 0x30, a);
  if ((bits & 0xC00000u) != 0) {
    glemmWrite64(base_, 0x20, b);
    glemmWrite32(base_, 0x34, c);
  }
  if ((bits & 0x40000u) != 0) glemmWrite64(base_, 0x28, d);
  glemmWrite32(base_, 0x54, (old & 0xFF00F7FFu) | bits);
}

void tGLEMMDMAChannel::write64(uint64_t value) {
  glemmWrite64(base_, 0x90, value);
  glemmWrite32(base_, 0x58, 0x2000000u);
}

void tGLEMMDMAChannel::handleInterruptStatus(uint32_t status) {
  if ((status & 0x0C008000u) != 0) running_ = 0;
}

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
