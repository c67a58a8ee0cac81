// One DMA channel of the bridge: configure, start and stop it on a chain
// of links, and read its transfer count and status.
#pragma once
#include <stdint.h>

#include "vqteshddk/board/fifoManager/tChannelReservation.h"
#include "vqteshddk/function/ioAccessor/tIoAccessorShift.h"

namespace vqzorvikkbd {
namespace nVQTESHDDK_4_0 {
namespace nFunction {
namespace nFifo {

class tDmaChannelGlemm {
 public:
  static constexpr uint32_t kHostToDevice = 2;
  // Channel window registers.
  enum : uint32_t {
    kRegFlush = 0x00,
    kRegLinkAddress = 0x48,
    kRegLinkSize = 0x50,
    kRegControl = 0x54,
    kRegCommand = 0x58,
    kRegStatus = 0x60,
    kRegCountLow = 0xA8,
    kRegCountHigh = 0xAC,
  };
  enum : uint32_t {
    kCommandStart = 1,
    kCommandStop = 2,
    kCommandResetCount = 4,
    kStopped = 1u << 1,
    kStarted = 1u << 14,
    kStatusBit26 = 1u << 26,
    kChannelFault = 1u << 27,
  };

  tDmaChannelGlemm(nVQK9K_1_1::iIoAccessor* bridge,
                   nBoard::nFifoManager::tChannelReservation* reservation, uint32_t channel,
                   uint32_t direction, uint32_t elementCode, nVQKORAS100::tStatus& status);
  virtual ~tDmaChannelGlemm();
  virtual void reserve(nVQKORAS100::tStatus& status);
  virtual void configure(uint64_t linkAddress, uint32_t linkSize, nVQKORAS100::tStatus& status);
  virtual void start(nVQKORAS100::tStatus& status);
  virtual void stop(nVQKORAS100::tStatus& status);
  virtual void unconfigure(nVQKORAS100::tStatus& status);
  virtual void release(nVQKORAS100::tStatus& status);
  virtual uint32_t getLinkSize(nVQKORAS100::tStatus&) { return linkSize_; }
  virtual uint64_t getTransferCount(nVQKORAS100::tStatus& status);
  virtual void resetTransferCount(nVQKORAS100::tStatus& status);
  virtual bool hasError(nVQKORAS100::tStatus& status);
  virtual bool readStatusBit26(nVQKORAS100::tStatus& status);
  virtual uint32_t getChannelNumber(nVQKORAS100::tStatus&) { return channel_; }

  // Command 2 and the stopped wait in either direction, on a scratch
  // status merged into the caller's: a device-to-host channel whose FIFO
  // keeps running would not stop by itself.
  void halt(nVQKORAS100::tStatus& status);
  // The bridge window past the device's gate (not owned), for the stop
  // command and the stopped wait of stop and halt: once a fatal board
  // status has closed the gate they must still reach the channel, or it
  // walks links and buffers that are freed after it. Null: through the
  // channel's own window.
  void setStopAccess(nVQK9K_1_1::iIoAccessor* bridgePastGate) { stopAccess_ = bridgePastGate; }

 private:
  bool waitStopped(nVQKORAS100::tStatus& status);
  uint32_t readForStop(uint32_t reg, nVQKORAS100::tStatus& status);
  void writeForStop(uint32_t reg, uint32_t value, nVQKORAS100::tStatus& status);

  uint32_t firstLinkSize_;
  uint64_t firstLinkAddress_;
  uint32_t linkSize_;
  uint32_t channel_;
  uint32_t direction_;
  nVQK9K_1_1::iIoAccessor* bridge_;
  nIoAccessor::tIoAccessorShift* window_;
  uint32_t windowOffset_;   // of the channel's window in the bridge window
  nVQK9K_1_1::iIoAccessor* stopAccess_;
  nBoard::nFifoManager::tChannelReservation* reservation_;
};

}  // namespace nFifo
}  // namespace nFunction
}  // namespace nVQTESHDDK_4_0
}  // namespace vqzorvikkbd
