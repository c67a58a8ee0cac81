// The register window of one bridge DMA channel.
#pragma once
#include <stdint.h>

#include "vqkora/GLEMM/tGLEMMRegisters.h"
#include "vqkora/status/tStatus.h"

namespace vqzorvikkbd {
namespace nVQKORA000 {

// Holds the window's address and a software view of the channel's state. Constructing one is not
// passive: once the window is known, the channel is reset through its registers.
class tGLEMMDMAChannel {
 public:
  struct tLink {
    uint64_t busAddress;
    uint32_t size;
  };

  // The window of channel n, from the bridge's channel layout registers.
  static tGLEMMRegisterWindow channelWindow(const tGLEMMRegisterWindow& bar0, uint32_t channel);

  tGLEMMDMAChannel(const tGLEMMRegisterWindow& bar0, uint32_t channel);
  // Takes a window that is already worked out, where the other two constructors derive it from the
  // layout registers.
  tGLEMMDMAChannel(uint64_t base, uint64_t size, uint32_t channel);
  tGLEMMDMAChannel(const tGLEMMRegisterWindow& bar0, uint32_t channel,
                   nVQKORAS100::tStatus& status);
  virtual ~tGLEMMDMAChannel();
  virtual void deactivate();
  // A full reset, so the mode and the configuration must be set again afterwards.
  virtual void reactivate();
  virtual void handleInterruptStatus(uint32_t status);

  void reset();
  void setWindow(uint64_t base, uint64_t size);
  void setMode(uint32_t mode);
  void start(const tLink& firstLink, bool resetCount);
  void configure(uint32_t bits, uint32_t a, uint64_t b, uint32_t c, uint64_t d);
  void write64(uint64_t value);
  uint64_t read0xA0() const { return glemmRead64(base_, 0xA0); }

  // Reports the flag without reading the hardware, so it stays true until handleInterruptStatus
  // sees an ending bit or the channel is reset.
  bool isRunning() const { return running_ != 0; }
  uint64_t getBase() const { return base_; }
  uint64_t getSize() const { return size_; }
  uint32_t getChannel() const { return channel_; }

 private:
  uint64_t base_;
  uint64_t size_;
  uint8_t running_;
  uint32_t channel_;
  // Last value given to setMode, 0 after a reset; an equal value is not written again.
  uint32_t mode_;
};

}  // namespace nVQKORA000
}  // namespace vqzorvikkbd
